#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/credential_check.hpp"
#include "commands/handlers.hpp"
#include "commands/save_settings.hpp"
#include "commands/verify.hpp"
#include "commands/zip_files.hpp"
#include "generator/loader_meta.hpp"
#include "nimbase/client.hpp"
#include "nimbase/install.hpp"
#include "plugin/builder.hpp"
#include "plugin/package_name.hpp"
#include "project/lock.hpp"
#include "project/manifest_file.hpp"
#include "project/paths.hpp"
#include "prompt/build_questions.hpp"
#include "prompt/questions.hpp"
#include "settings/config.hpp"
#include "settings/credential_env.hpp"
#include "settings/env.hpp"
#include "sys/environment.hpp"
#include "sys/files.hpp"
#include "sys/interrupt.hpp"
#include "sys/json_writer.hpp"
#include "sys/try.hpp"
#include "sys/wide.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

namespace fs = std::filesystem;
using ui::Basic;

std::string cyanArrow() { return ui::basic(Basic::kCyan, "→"); }
std::string greenCheck() { return ui::basic(Basic::kGreen, "✓"); }

struct Package {
  fs::path path;
  bool builtPre = false;  // built in this run in pre mode
};

// Builds a new package without a spinner, on this thread.
sys::Result<Package> buildPackage(const fs::path& projectDir, const DeployFlags& f) {
  std::string mode = f.mode.value_or(kDefaultBuildMode);
  if (!f.mode && !f.force) {
    TAVIK_TRY_ASSIGN(mode, prompt::askDeployBuildMode());
  }
  const bool pre = mode == "pre";
  TAVIK_TRY_ASSIGN(auto lock, project::lockProject(projectDir));
  const bool quiet = ui::quiet();
  if (!quiet) {
    ui::print(fmt::format("{} {}ビルドを開始...\n\n", cyanArrow(), pre ? "プレ" : "本番"));
    ui::print("○ バンドル中...");
  }
  auto built = plugin::build(projectDir, plugin::BuildOptions{mode, !pre});
  if (!built) {
    if (!quiet) ui::print("\n");
    return sys::fail(built.error());
  }
  if (!quiet) ui::print(fmt::format(" {}\n\n", greenCheck()));
  return Package{*built, pre};
}

// The package as the user knows it: relative to the project when inside it.
std::string shownPath(const fs::path& projectDir, const fs::path& path) {
  const fs::path relative = path.lexically_relative(projectDir);
  if (relative.empty() || *relative.begin() == "..") return sys::utf8Of(path);
  return sys::utf8Of(relative);
}

// With --force only a package of the requested mode qualifies, and only when
// no source changed after it was written; otherwise a new one is built.
sys::Result<Package> choosePackage(const fs::path& projectDir, const DeployFlags& f) {
  if (!f.file.empty()) {
    const fs::path given = sys::pathFromUtf8(f.file);
    fs::path path = given.is_absolute() ? given : projectDir / given;
    if (!sys::exists(path))
      return sys::fail(fmt::format("指定されたファイルが見つかりません: {}", sys::utf8Of(path)));
    return Package{path, false};
  }
  const fs::path dist = projectDir / project::kDistDir;
  auto names = findZipFiles(dist);
  if (!names.empty()) {
    if (f.force) {
      const std::string mode = f.mode == "pre" ? "pre" : "prod";
      std::erase_if(names, [&](const std::string& name) { return plugin::packageFileMode(name) != mode; });
      std::string latest = findLatestZipFile(dist, names);
      if (!latest.empty()) {
        const fs::path newest = dist / sys::pathFromUtf8(latest);
        if (!sourcesNewerThan(projectDir, newest)) return Package{newest, false};
        ui::print(fmt::format("{} ソースが {} より新しいため、ビルドし直します\n\n", cyanArrow(),
                              shownPath(projectDir, newest)));
      }
    } else {
      TAVIK_TRY_ASSIGN(auto choice, prompt::askZipFile(names));
      if (!choice.buildNew) return Package{dist / sys::pathFromUtf8(choice.filePath), false};
    }
  }
  return buildPackage(projectDir, f);
}

// Asks for a production environment, appends it and saves the settings at
// once. Returns the new environment's name.
sys::Result<std::string> addEnvironment(settings::Config& settings, const fs::path& projectDir) {
  TAVIK_TRY_ASSIGN(auto env, prompt::askProdEnvironment());
  settings.nimbase.prod.push_back(
      settings::ProdEnvConfig{env.name, env.domain, settings::AuthConfig{env.username, env.password}});
  if (auto saved = saveSettings(settings, projectDir); !saved) {
    return sys::wrap("設定の保存に失敗しました", saved.error());
  }
  return env.name;
}

sys::Result<std::vector<size_t>> chooseTargets(settings::Config& settings, const fs::path& projectDir,
                                               const DeployFlags& f) {
  auto& prod = settings.nimbase.prod;
  std::vector<size_t> chosen;
  if (f.all || f.force) {
    for (size_t i = 0; i < prod.size(); ++i) chosen.push_back(i);
    return chosen;
  }
  std::vector<prompt::DeployTarget> offered;
  offered.reserve(prod.size());
  for (const auto& env : prod) offered.push_back(prompt::DeployTarget{env.name, env.domain});
  TAVIK_TRY_ASSIGN(auto answer, prompt::askDeployTargets(offered));
  for (int i : answer.indices) chosen.push_back(static_cast<size_t>(i));
  if (answer.addNew) {
    TAVIK_TRY_ASSIGN(auto name, addEnvironment(settings, projectDir));
    ui::print(fmt::format("\n{} 本番環境を追加しました: {}\n", greenCheck(), name));
    chosen.push_back(prod.size() - 1);
  }
  return chosen;
}

// Uploads and imports the package into one environment; prints its outcome
// and returns why it failed (nothing when it did not). What the settings and
// the credential store lack may come from the environment (CI); such
// credentials live only in this copy.
// Where a production environment's password came from, for the message
// when the platform refuses it.
CredentialOrigin prodCredentialOrigin(const settings::ProdEnvConfig& env) {
  if (env.auth.passwordFromEnvironment) {
    const std::string own = settings::prodPasswordVariable(env.name);
    const std::string name =
        sys::environmentValue(own) == env.auth.password ? own : std::string(settings::kProdPasswordVariable);
    return {fmt::format("環境変数 (または {}) の {}", project::kEnvFile, name),
            fmt::format("{} を正しい値にしてください", name)};
  }
  return {fmt::format("資格情報ストア (または {})", project::kConfigFile),
          fmt::format("tavik config の「本番環境の管理」で {} の認証情報を入力し直してください", env.name)};
}

// Why one environment was not served: the text and a stable code for --json.
struct TargetFailure {
  std::string text;
  std::string code;
};

std::optional<TargetFailure> deployTo(settings::ProdEnvConfig env, const Package& package,
                                      const std::string& pluginId, const std::string& version) {
  settings::completeProdCredentials(env);
  // Quiet: one line per environment, its outcome.
  const bool quiet = ui::quiet();
  const std::string redCross = ui::basic(Basic::kRed, "✗");
  if (env.auth.username.empty() || env.auth.password.empty()) {
    if (quiet) {
      ui::print(fmt::format("{} {}: 認証情報が設定されていません（環境変数で指定できます: {}）\n", redCross,
                            env.name, settings::missingCredentialVariables(env)));
      return TargetFailure{"認証情報が設定されていません", "no-credentials"};
    }
    ui::print(fmt::format("{} {}: 認証情報が設定されていません\n", redCross, env.name));
    ui::print(fmt::format("  環境変数で指定できます: {}\n", settings::missingCredentialVariables(env)));
    return TargetFailure{"認証情報が設定されていません", "no-credentials"};
  }
  auto done = ui::withSpinner(fmt::format("{} にデプロイ中...", env.name), [&] {
    nimbase::Client client = nimbase::newClient(env.domain, env.auth.username, env.auth.password);
    return nimbase::install(client, package.path);
  });
  // The spinner line with the environment's name is gone: each outcome names it.
  if (!done) {
    const sys::Error error = explainRefusal(done.error(), prodCredentialOrigin(env));
    ui::print(fmt::format("{} {}: {}\n", ui::basic(Basic::kRed, "✗"), env.name,
                          ui::basic(Basic::kRed, error.text())));
    // What to do about it, under the line that said what failed (quiet: the
    // one line alone).
    if (const std::string hint = error.hintText(); !hint.empty() && !quiet)
      ui::print(fmt::format("  {}\n", hint));
    return TargetFailure{error.text(), nimbase::failureCode(error)};
  }
  // The platform names the ID it installed the package under; that is the
  // truth even for a preview package picked from dist or given with --file.
  const std::string& shown = done->id.empty() ? pluginId : done->id;
  if (quiet) {
    ui::print(fmt::format("{} {}: Plugin ID: {} (v{})\n", greenCheck(), env.name, shown, version));
  } else {
    ui::print(fmt::format("{} {}\n  Plugin ID: {} (v{})\n", greenCheck(), env.name, shown, version));
  }
  return std::nullopt;
}

}  // namespace

sys::Status runDeploy(const fs::path& projectDir, const DeployFlags& flags, bool json) {
  if (flags.mode) TAVIK_TRY(prompt::checkBuildMode(*flags.mode));
  auto settings = settings::load(projectDir);
  if (!settings) {
    return sys::fail(settings::loadFailure(settings.error()));
  }
  // .env may hold the production credentials of a machine without a
  // credential store.
  if (auto loaded = settings::loadEnv(projectDir); !loaded) {
    ui::warn(".env を読み込めませんでした: " + loaded.error().text());
  }

  TAVIK_TRY_ASSIGN(const Package package, choosePackage(projectDir, flags));
  // A package the platform would refuse is refused once, before any question
  // and any target.
  TAVIK_TRY(nimbase::checkUploadable(package.path));
  TAVIK_TRY_ASSIGN(const auto checked, verifyPackage(projectDir, package.path));
  TAVIK_TRY(requireNoFaults(package.path, checked));

  if (settings->nimbase.prod.empty()) {
    ui::print(fmt::format("{} 本番環境が設定されていません。\n\n", cyanArrow()));
    TAVIK_TRY_ASSIGN(auto name, addEnvironment(*settings, projectDir));
    ui::print(fmt::format("\n{} 本番環境を追加しました: {}\n\n", greenCheck(), name));
  }

  TAVIK_TRY_ASSIGN(const auto targets, chooseTargets(*settings, projectDir, flags));

  auto meta = generator::loadLoaderMeta(projectDir);
  if (!meta) return sys::wrap("loader.meta.json が見つかりません", meta.error());
  auto manifest = project::loadManifest(projectDir);
  if (!manifest) return sys::wrap("manifest.json の読み込みに失敗しました", manifest.error());
  const std::string version = project::manifestVersionText(*manifest);
  const std::string& pluginId = package.builtPre ? meta->pluginIds.dev : meta->pluginIds.prod;

  const bool quiet = ui::quiet();
  if (!quiet) {
    ui::print(fmt::format("{} パッケージ: {}\n", cyanArrow(), shownPath(projectDir, package.path)));
    ui::print(fmt::format("{} プラグインをデプロイ中...\n\n", cyanArrow()));
  }
  int succeeded = 0;
  int failed = 0;
  nlohmann::ordered_json served = nlohmann::ordered_json::array();
  {
    // Ctrl+C abandons the transfer under way at once and serves no further
    // target; leaving this block then ends the tool by the signal.
    sys::InterruptScope interruptScope;
    for (size_t index : targets) {
      if (sys::interrupted() != 0) break;
      const auto& env = settings->nimbase.prod[index];
      const auto error = deployTo(env, package, pluginId, version);
      if (!error) {
        ++succeeded;
      } else {
        ++failed;
      }
      served.push_back({{"name", env.name},
                        {"domain", env.domain},
                        {"ok", !error},
                        {"error", error ? nlohmann::ordered_json(error->text) : nullptr},
                        {"code", error ? nlohmann::ordered_json(error->code) : nullptr}});
    }
  }

  // Quiet: each environment's line has said it; the exit status tells the rest.
  if (!quiet) {
    ui::print("\n");
    if (failed > 0) {
      ui::print(fmt::format("{} {}環境へのデプロイが完了、{}環境で失敗\n", ui::basic(Basic::kRed, "!"),
                            succeeded, failed));
    } else {
      ui::print(fmt::format("{} {}環境へのデプロイが完了しました\n", greenCheck(), succeeded));
    }
  }
  if (json) {
    ui::printDocument(sys::writeJson(nlohmann::ordered_json{{"package", sys::utf8Of(package.path)},
                                                            {"pluginId", checked.pluginId},
                                                            {"version", version},
                                                            {"targets", served}}));
  }
  // The summary has told what failed; the exit status tells a CI job.
  if (failed > 0) return sys::fail(fmt::format("{}環境で失敗", failed), sys::ErrorKind::kReported);
  return {};
}

}  // namespace tavik::commands
