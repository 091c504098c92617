#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/credential_check.hpp"
#include "commands/handlers.hpp"
#include "commands/save_settings.hpp"
#include "formats/json_writer.hpp"
#include "generator/loader_meta.hpp"
#include "nimbase/client.hpp"
#include "nimbase/install.hpp"
#include "plugin/builder.hpp"
#include "plugin/package_check.hpp"
#include "plugin/package_name.hpp"
#include "plugin/verify.hpp"
#include "plugin/zip_files.hpp"
#include "project/lock.hpp"
#include "project/manifest_file.hpp"
#include "project/paths.hpp"
#include "prompt/build_questions.hpp"
#include "prompt/questions.hpp"
#include "settings/config.hpp"
#include "settings/credential_env.hpp"
#include "settings/env.hpp"
#include "sys/files/files.hpp"
#include "sys/host/environment.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"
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
  bool rebuilt = false;    // built in this run
  bool confirmed = false;  // a development-key package the user chose to send to production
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
  auto built = plugin::build(projectDir, plugin::BuildOptions{mode, !pre, !f.skipTypecheck});
  if (!built) {
    if (!quiet) ui::print("\n");
    return sys::fail(built.error());
  }
  if (!quiet) ui::print(fmt::format(" {}\n\n", greenCheck()));
  return Package{*built, true};
}

// The package as the user knows it: relative to the project when inside it.
std::string shownPath(const fs::path& projectDir, const fs::path& path) {
  const fs::path relative = path.lexically_relative(projectDir);
  if (relative.empty() || *relative.begin() == "..") return sys::utf8Of(path);
  return sys::utf8Of(relative);
}

// A package in dist/ as its own bytes tell it.
struct DistPackage {
  std::string name;
  bool readable = false;
  std::string mode;  // from its key: "prod", "pre", empty for another key
  std::string version;
  std::string sha256;
};

std::vector<DistPackage> readDistPackages(const fs::path& projectDir, const std::vector<std::string>& names) {
  std::vector<DistPackage> packages;
  for (const auto& name : names) {
    DistPackage p{name};
    auto checked = plugin::checkPackageFile(projectDir / project::kDistDir / sys::pathFromUtf8(name));
    if (checked) {
      p.readable = true;
      p.mode = plugin::packageModeOf(projectDir, checked->pluginId);
      p.sha256 = checked->sha256;
      const auto& m = checked->manifest;
      if (m.is_object() && m.contains("version") && m["version"].is_string()) p.version = m["version"];
    }
    packages.push_back(std::move(p));
  }
  return packages;
}

// What deploy --force (and --dry-run) sends: the newest package of the
// requested mode in dist/ when it is the build of the working tree as it is
// now; otherwise a new build (no path) and why.
struct ForcedChoice {
  fs::path path;
  std::string reason;
  bool stale = false;  // there is one, but it is not the working tree's build
};

ForcedChoice chooseForced(const fs::path& projectDir, const std::string& mode) {
  const fs::path dist = projectDir / project::kDistDir;
  std::vector<std::string> names;
  std::map<std::string, std::string> digests;
  for (const auto& p : readDistPackages(projectDir, plugin::findZipFiles(dist))) {
    if (!p.readable || p.mode != mode) continue;
    names.push_back(p.name);
    digests[p.name] = p.sha256;
  }
  const std::string latest = plugin::findLatestZipFile(dist, names);
  if (latest.empty()) {
    return {
        {},
        fmt::format("{} に{}のパッケージがありません", project::kDistDir, plugin::packageModeLabel(mode))};
  }
  const fs::path newest = dist / sys::pathFromUtf8(latest);
  if (auto stale = plugin::staleReason(projectDir, newest, digests[latest])) {
    return {
        {}, fmt::format("{} は作業ツリーと一致しません ({})", shownPath(projectDir, newest), *stale), true};
  }
  return {newest, "作業ツリーと一致"};
}

// The faults of the package, if any, as the error; a package of another
// project's key also says what to send instead.
sys::Status requireDeployable(const fs::path& package, const plugin::CheckedPackage& checked) {
  auto ok = plugin::requireNoFaults(package, checked);
  if (ok) return ok;
  const bool foreign =
      std::any_of(checked.faults.begin(), checked.faults.end(),
                  [](const plugin::PackageFault& f) { return f.code == "PLUGIN_ID_MISMATCH"; });
  if (!foreign) return ok;
  return sys::fail(sys::withHint(ok.error(),
                                 "このプロジェクトの鍵で署名されたパッケージではありません。"
                                 "tavik build --mode prod で作成したパッケージを指定してください"));
}

// Asked when a development-key package was chosen for production without
// --mode; the answer starts on no.
sys::Status confirmPreview(const std::string& shown) {
  TAVIK_TRY_ASSIGN(bool yes, prompt::askConfirm(fmt::format("{} は開発キーで署名されたプレビルドです。"
                                                            "本番環境にデプロイしますか?",
                                                            shown),
                                                false));
  if (!yes) return sys::fail("デプロイを取りやめました", sys::ErrorKind::kAborted);
  return {};
}

sys::Result<Package> choosePackage(const fs::path& projectDir, const DeployFlags& f) {
  if (!f.file.empty()) {
    const fs::path given = sys::pathFromUtf8(f.file);
    fs::path path = given.is_absolute() ? given : projectDir / given;
    if (!sys::exists(path))
      return sys::fail(fmt::format("指定されたファイルが見つかりません: {}", sys::utf8Of(path)));
    return Package{path};
  }
  if (f.force) {
    const ForcedChoice choice = chooseForced(projectDir, f.mode == "pre" ? "pre" : "prod");
    if (!choice.path.empty()) return Package{choice.path};
    // With no package at all there is nothing to explain.
    if (!plugin::findZipFiles(projectDir / project::kDistDir).empty()) {
      ui::print(fmt::format("{} {}。{}\n\n", cyanArrow(), choice.reason,
                            choice.stale ? "ビルドし直します" : "ビルドします"));
    }
    return buildPackage(projectDir, f);
  }
  const fs::path dist = projectDir / project::kDistDir;
  const auto packages = readDistPackages(projectDir, plugin::findZipFiles(dist));
  if (!packages.empty()) {
    std::vector<std::string> names;
    std::vector<std::string> labels;
    for (const auto& p : packages) {
      names.push_back(p.name);
      labels.push_back(p.readable ? fmt::format("{}  ({}, v{})", p.name, plugin::packageModeLabel(p.mode),
                                                p.version.empty() ? "?" : p.version)
                                  : fmt::format("{}  (読み込めません)", p.name));
    }
    TAVIK_TRY_ASSIGN(auto choice, prompt::askZipFile(names, labels));
    if (!choice.buildNew) {
      const fs::path path = dist / sys::pathFromUtf8(choice.filePath);
      const auto picked = std::find_if(packages.begin(), packages.end(),
                                       [&](const DistPackage& p) { return p.name == choice.filePath; });
      // --mode pre sends a preview on purpose; --mode prod never does.
      if (picked != packages.end() && picked->mode == "pre" && !f.mode) {
        TAVIK_TRY(confirmPreview(shownPath(projectDir, path)));
        return Package{path, false, true};
      }
      return Package{path};
    }
  }
  return buildPackage(projectDir, f);
}

// A package of the development key goes to production only on purpose:
// with --mode pre, built in this run in the mode asked for, or confirmed on
// a terminal.
sys::Status requireModeOfPackage(const fs::path& projectDir, const DeployFlags& f, const Package& package,
                                 const std::string& pluginId, bool json) {
  const std::string requested = f.mode.value_or(kDefaultBuildMode);
  if (requested == "pre" || package.confirmed || package.rebuilt) return {};
  if (plugin::packageModeOf(projectDir, pluginId) != "pre") return {};
  const std::string shown = shownPath(projectDir, package.path);
  // Named with --file and no mode on a terminal: asked as when picked.
  if (!f.mode && !f.force && !json) {
    auto confirmed = confirmPreview(shown);
    if (confirmed || !confirmed.error().is(sys::ErrorKind::kNotATerminal)) return confirmed;
  }
  return sys::fail(sys::withHint(
      sys::makeError(fmt::format("{} は開発キーで署名されたプレビルドです (Plugin ID: {})。"
                                 "本番モードでは本番キーのパッケージだけをデプロイします",
                                 shown, pluginId)),
      "tavik build --mode prod で本番パッケージを作成してください。プレビルドと承知のうえで送るには "
      "--mode pre を指定してください"));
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

// What deploy would send where, without building, asking or sending
// anything: the package --force (or --file) takes, or the build it would make
// and why, and every production environment.
sys::Status dryRunDeploy(const fs::path& projectDir, const settings::Config& settings, const DeployFlags& f,
                         bool json) {
  const std::string requested = f.mode.value_or(kDefaultBuildMode) == "pre" ? "pre" : "prod";
  auto meta = generator::loadLoaderMeta(projectDir);
  if (!meta) return sys::wrap("loader.meta.json が見つかりません", meta.error());
  auto manifest = project::loadManifest(projectDir);
  if (!manifest) return sys::wrap("manifest.json の読み込みに失敗しました", manifest.error());

  Package package;
  std::string reason;
  std::string mode = requested;
  std::string pluginId = requested == "pre" ? meta->pluginIds.dev : meta->pluginIds.prod;
  std::string version = project::manifestVersionText(*manifest);
  if (!f.file.empty()) {
    const fs::path given = sys::pathFromUtf8(f.file);
    package.path = given.is_absolute() ? given : projectDir / given;
    if (!sys::exists(package.path))
      return sys::fail(fmt::format("指定されたファイルが見つかりません: {}", sys::utf8Of(package.path)));
    reason = "--file で指定";
  } else {
    ForcedChoice choice = chooseForced(projectDir, requested);
    package.path = choice.path;
    reason = choice.reason;
  }
  if (!package.path.empty()) {
    TAVIK_TRY(nimbase::checkUploadable(package.path));
    TAVIK_TRY_ASSIGN(const auto checked, plugin::verifyPackage(projectDir, package.path));
    TAVIK_TRY(requireDeployable(package.path, checked));
    // No question in a dry run: a development-key package is refused as without a terminal.
    DeployFlags asked = f;
    asked.force = true;
    TAVIK_TRY(requireModeOfPackage(projectDir, asked, package, checked.pluginId, json));
    pluginId = checked.pluginId;
    mode = plugin::packageModeOf(projectDir, pluginId);
    const auto& m = checked.manifest;
    if (m.is_object() && m.contains("version") && m["version"].is_string()) version = m["version"];
    if (!f.file.empty()) {
      const auto stale = plugin::staleReason(projectDir, package.path, checked.sha256);
      reason += stale ? fmt::format("、作業ツリーと一致しません ({})", *stale) : "、作業ツリーと一致";
    }
  }
  const bool build = package.path.empty();

  if (json) {
    nlohmann::ordered_json targets = nlohmann::ordered_json::array();
    for (const auto& env : settings.nimbase.prod)
      targets.push_back({{"name", env.name}, {"domain", env.domain}});
    ui::printDocument(formats::writeJson(nlohmann::ordered_json{
        {"dryRun", true},
        {"package",
         build ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(sys::utf8Of(package.path))},
        {"mode", mode.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(mode)},
        {"pluginId", pluginId},
        {"version", version},
        {"build", build},
        {"reason", reason},
        {"targets", targets}}));
    return {};
  }
  ui::print(fmt::format("{} パッケージ: {} ({})\n", cyanArrow(),
                        build ? "新規ビルド" : shownPath(projectDir, package.path),
                        mode.empty() ? plugin::packageModeLabel(mode)
                                     : fmt::format("{}, {}", mode, plugin::packageModeLabel(mode))));
  ui::print(fmt::format("  Plugin ID: {} (v{})\n", pluginId, version));
  ui::print(fmt::format("  {}: {}\n", build ? "ビルドします" : "作成済みのパッケージを使います", reason));
  ui::print(fmt::format("{} デプロイ先:\n", cyanArrow()));
  if (settings.nimbase.prod.empty())
    ui::print("  本番環境が設定されていません (デプロイ時に追加を尋ねます)\n");
  for (const auto& env : settings.nimbase.prod) ui::print(fmt::format("  {} ({})\n", env.name, env.domain));
  ui::print(fmt::format("{} 確認のみのため、何も変更していません\n", greenCheck()));
  return {};
}

}  // namespace

sys::Status runDeploy(const fs::path& projectDir, const DeployFlags& flags, bool json) {
  if (flags.mode) TAVIK_TRY(prompt::checkBuildMode(*flags.mode));
  auto settings = settings::load(projectDir);
  if (!settings) {
    return sys::fail(settings::loadFailure(settings.error(), projectDir));
  }
  // .env may hold the production credentials of a machine without a
  // credential store.
  if (auto loaded = settings::loadEnv(projectDir); !loaded) {
    ui::warn(".env を読み込めませんでした: " + loaded.error().text());
  }

  if (flags.dryRun) return dryRunDeploy(projectDir, *settings, flags, json);

  TAVIK_TRY_ASSIGN(const Package package, choosePackage(projectDir, flags));
  // A package the platform would refuse is refused once, before any question
  // and any target; so is a preview meant for production by mistake.
  TAVIK_TRY(nimbase::checkUploadable(package.path));
  TAVIK_TRY_ASSIGN(const auto checked, plugin::verifyPackage(projectDir, package.path));
  TAVIK_TRY(requireDeployable(package.path, checked));
  TAVIK_TRY(requireModeOfPackage(projectDir, flags, package, checked.pluginId, json));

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
  // The package's own version; the project's when it names none.
  std::string version = project::manifestVersionText(*manifest);
  if (checked.manifest.is_object() && checked.manifest.contains("version") &&
      checked.manifest["version"].is_string()) {
    version = checked.manifest["version"];
  }
  // The key the package was signed with names the ID it installs under.
  const std::string& pluginId = checked.pluginId;
  const std::string mode = plugin::packageModeOf(projectDir, pluginId);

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
    ui::printDocument(formats::writeJson(nlohmann::ordered_json{
        {"package", sys::utf8Of(package.path)},
        {"pluginId", checked.pluginId},
        {"mode", mode.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(mode)},
        {"rebuilt", package.rebuilt},
        {"version", version},
        {"targets", served}}));
  }
  // The summary has told what failed; the exit status tells a CI job.
  if (failed > 0) return sys::fail(fmt::format("{}環境で失敗", failed), sys::ErrorKind::kReported);
  return {};
}

}  // namespace tavik::commands
