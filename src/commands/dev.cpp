#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "commands/certificate_hint.hpp"
#include "commands/credential_check.hpp"
#include "commands/handlers.hpp"
#include "commands/save_settings.hpp"
#include "dev/browser.hpp"
#include "dev/config_watcher.hpp"
#include "dev/credentials.hpp"
#include "dev/dev_port.hpp"
#include "dev/prebuild.hpp"
#include "generator/cert.hpp"
#include "generator/loader.hpp"
#include "generator/loader_meta.hpp"
#include "generator/vite_config.hpp"
#include "nimbase/client.hpp"
#include "nimbase/install.hpp"
#include "plugin/packager.hpp"
#include "project/lock.hpp"
#include "project/paths.hpp"
#include "prompt/questions.hpp"
#include "settings/config.hpp"
#include "settings/credential_env.hpp"
#include "settings/dotenv_edit.hpp"
#include "settings/env.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/process/process.hpp"
#include "sys/try.hpp"
#include "term/terminal.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

namespace fs = std::filesystem;

sys::Error missingDevCredentials() {
  return sys::withHint(sys::makeError("認証情報が設定されていません"),
                       fmt::format("開発環境の認証情報は .env の {} と {}（両方）で指定するか、"
                                   "端末で tavik dev を実行して入力してください。"
                                   "デプロイせずに起動するには --skip-deploy を指定してください",
                                   settings::kUsernameVariable, settings::kPasswordVariable));
}

// When neither .env, the environment nor the settings give both parts of the
// development credentials, asks for what is missing on a terminal (a user
// name that .env, the environment or the settings know is kept) and saves
// the pair as the settings menu does: into the credential store, else, when
// the user agrees, into .env. The pair stays in `settings` for this run.
// Without a terminal, or without a development domain, it fails saying where
// the credentials go.
sys::Status completeDevCredentials(const fs::path& root, settings::Config& settings) {
  const auto env = settings::loadEnv(root);
  const dev::Credentials chosen = dev::chooseCredentials(env, settings);
  if (!chosen.username.empty() && !chosen.password.empty()) return {};
  const std::string& domain = settings.nimbase.dev.domain;
  if (domain.empty() || !term::checkTerminal()) return sys::fail(missingDevCredentials());

  // A user name from .env or the environment stays paired with the password
  // kept beside it there.
  std::string username = env && !env->username.empty() ? env->username : chosen.username;
  if (username.empty()) {
    ui::info(fmt::format("開発環境 ({}) の認証情報を入力してください", domain));
    TAVIK_TRY_ASSIGN(username, prompt::askUsername());
  } else {
    ui::info(fmt::format("開発環境 ({}) のユーザー {} のパスワードを入力してください", domain, username));
  }
  TAVIK_TRY_ASSIGN(std::string password, askCheckedPassword(domain, username));
  settings.nimbase.dev.auth = settings::AuthConfig{std::move(username), std::move(password)};
  return saveSettings(settings, root);
}

// Where the development credentials in use came from, for the message when
// the platform refuses them: .env and the environment win over the settings,
// whose password is remembered in the credential store (or, written by an
// earlier release, kept in the settings file).
CredentialOrigin devCredentialOrigin(const fs::path& root, const std::string& password) {
  const auto env = settings::peekEnv(root);
  if (env && settings::hasAuth(*env) && env->password == password) {
    if (settings::dotenvValue(root, settings::kPasswordVariable) == password) {
      return {fmt::format("{} の {}", project::kEnvFile, settings::kPasswordVariable),
              fmt::format("{} の {} を直すか、その行を消して tavik dev を端末で実行し、入力し直してください",
                          project::kEnvFile, settings::kPasswordVariable)};
    }
    return {fmt::format("環境変数 {}", settings::kPasswordVariable),
            fmt::format("環境変数 {} と {} を正しい値にしてください", settings::kUsernameVariable,
                        settings::kPasswordVariable)};
  }
  auto file = settings::loadWithoutCredentials(root);
  if (file && !file->nimbase.dev.auth.password.empty()) {
    return {std::string(project::kConfigFile),
            "tavik config の「開発環境の設定」で認証情報を入力し直してください"};
  }
  return {"資格情報ストア", "tavik config の「開発環境の設定」で認証情報を入力し直してください"};
}

// Packages, uploads and imports the development loader.
sys::Status deployLoader(const fs::path& root, const settings::Config& settings, generator::LoaderMode mode) {
  // Ctrl+C abandons a transfer under way at once; the tool then ends by the
  // signal when this returns, before any dev server or pre-build.
  sys::InterruptScope interruptScope;
  ui::info("開発用プラグインをnimbaseにデプロイ中...");
  ui::println();
  const dev::Credentials credentials = dev::chooseCredentials(settings::loadEnv(root), settings);
  if (credentials.username.empty() || credentials.password.empty()) return sys::fail(missingDevCredentials());
  nimbase::Client client =
      nimbase::newClient(settings.nimbase.dev.domain, credentials.username, credentials.password);

  auto packaged = ui::withSpinner("プラグインをパッケージング中...",
                                  [&] { return plugin::packageDevPlugin(root, mode); });
  if (!packaged) return sys::wrap("パッケージングエラー", packaged.error());
  auto installed = nimbase::install(client, *packaged, [](nimbase::InstallStep step, const auto& work) {
    return ui::withSpinner(step == nimbase::InstallStep::kUpload ? "プラグインをアップロード中..."
                                                                 : "プラグインをインポート中...",
                           work);
  });
  if (!installed)
    return sys::fail(explainRefusal(installed.error(), devCredentialOrigin(root, credentials.password)));
  ui::println();
  return {};
}

// A configuration of an earlier release serves every file of the project,
// the signing keys included, to any page the developer opens: such a dev
// server is not started. A configuration that cannot be read is left to Vite.
sys::Status refuseUnguardedViteConfig(const fs::path& root) {
  auto text = sys::readFile(root / project::kViteConfigFile, sys::kMaxProjectFileBytes);
  if (!text || text->find(generator::kViteConfigGuardMarker) != std::string::npos) return {};
  return sys::fail(sys::withHint(
      sys::makeError(
          "vite.config.ts が古いため、開発サーバーが .tavik/ の署名鍵や設定ファイルを配信してしまいます"),
      "tavik upgrade を実行して vite.config.ts を更新してください"));
}

// Hot module replacement needs a configuration that leaves source changes to
// Vite; one of an earlier release would reload the page at every save.
sys::Status refuseViteConfigWithoutHmr(const fs::path& root) {
  auto text = sys::readFile(root / project::kViteConfigFile, sys::kMaxProjectFileBytes);
  if (!text || text->find(generator::kViteConfigHmrMarker) != std::string::npos) return {};
  return sys::fail(sys::withHint(sys::makeError("vite.config.ts が古いため --hmr に対応していません"),
                                 "tavik upgrade を実行して vite.config.ts を更新してください"));
}

// The loader fetches the scripts over HTTPS, which the dev server offers only
// with both certificate files: missing ones are made as init makes them, and
// so is a pair whose key is not the certificate's (a run ended between the
// two writes), which the dev server would refuse to start with.
sys::Status ensureCertificates(const fs::path& root) {
  const fs::path cert = root / project::kCertFile;
  const fs::path key = root / project::kCertKeyFile;
  if (sys::exists(cert) && sys::exists(key)) {
    if (generator::keyMatchesCert(key, cert)) return {};
    ui::info("HTTPS証明書の秘密鍵が証明書と一致しないため生成し直します (.tavik/certs)");
  } else {
    ui::info("HTTPS証明書がないため生成します (.tavik/certs)");
  }
  if (auto made = generator::generateCerts(root); !made) return sys::wrap("証明書生成エラー", made.error());
  return {};
}

// `devDomain`: the development environment, whose pages run the loader;
// `certHint`: the browser has yet to be told to trust the dev server;
// `certTrusted`: the user's local certificate authority issued its certificate;
// `certOrphaned`: an authority that is gone issued it.
void printSummary(const generator::LoaderMeta& meta, bool skipDeploy, bool hmr, const std::string& devDomain,
                  bool certHint, bool certTrusted, bool certOrphaned) {
  std::string s;
  s += "Plugin ID:\n";
  s += "  " + ui::render(ui::kInfoStyle, meta.pluginIds.dev) + "\n\n";
  s += "開発サーバー:\n";
  s += "  " + ui::render(ui::kInfoStyle, meta.dev.origin) + "\n";
  if (certHint)
    s += "  " + ui::basic(ui::Basic::kYellow, "⚠") + " " + certificateHint(meta.dev.origin) + "\n";
  if (certTrusted) s += "  " + certificateTrustedLine() + "\n";
  if (certOrphaned) s += "  " + certificateOrphanedLine() + "\n";
  s += "\n";
  if (!devDomain.empty()) {
    s += "開発環境:\n";
    s += "  " + ui::render(ui::kInfoStyle, "https://" + devDomain + "/n/") + "\n\n";
  }
  s += "エントリー:\n";
  s += fmt::format("  main:   {}\n", meta.entries.main);
  s += fmt::format("  config: {}\n\n", meta.entries.config);
  s += "ローダー:\n";
  s += skipDeploy ? fmt::format("  {}（デプロイをスキップ）\n\n", ui::render(ui::kWarningStyle, "SKIP"))
                  : fmt::format("  {}（再登録不要）\n\n", ui::render(ui::kSuccessStyle, "OK"));
  if (hmr)
    s += "HMR:\n  " + ui::render(ui::kSuccessStyle, "ON") +
         "（保存したコンポーネントを状態を保ったまま差し替え）\n\n";
  ui::print(s);
}

// After a program wrote to the terminal directly, moves to the start of a
// line without losing what it wrote: a line's width of blanks wraps to the
// next line only when the cursor was not at a line start, and the carriage
// return then goes to the start of whichever line the cursor is on.
void startOnCleanLine() {
  const int columns = term::outputColumns();
  if (columns == 0) return;
  ui::print(std::string(columns, ' ') + "\r");
}

// The browser task: opens the origin one second after the dev server
// started, unless the command ends first.
struct BrowserTask {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::thread thread;

  void start(std::string url) {
    thread = std::thread([this, url = std::move(url)] {
      std::unique_lock<std::mutex> lock(mu);
      if (cv.wait_for(lock, std::chrono::seconds(1), [this] { return cancelled; })) return;
      lock.unlock();
      dev::openBrowser(url);
    });
  }
  ~BrowserTask() {
    {
      std::lock_guard<std::mutex> lock(mu);
      cancelled = true;
    }
    cv.notify_all();
    if (thread.joinable()) thread.join();
  }
};

// The watcher task, stopped and joined when the command returns.
struct WatcherTask {
  dev::WatchStop stop;
  std::thread thread;
  void finish() {
    dev::stopWatching(stop);
    if (thread.joinable()) thread.join();
  }
  ~WatcherTask() { finish(); }
};

// What the dev server is told beside the tool's own environment.
std::vector<std::pair<std::string, std::string>> hmrEnvironment(bool hmr) {
  if (!hmr) return {};
  return {{std::string(generator::kViteConfigHmrMarker), "1"}};
}

}  // namespace

sys::Status runDev(const fs::path& root, const DevFlags& flags) {
  auto settings = loadOrRecreateSettings(root);
  if (!settings) return sys::fail(settings.error());
  auto meta = generator::loadLoaderMeta(root);
  if (!meta)
    return sys::wrap("loader.meta.json が見つかりません。先に tavik init を実行してください", meta.error());
  TAVIK_TRY(refuseUnguardedViteConfig(root));
  const bool hmr = flags.hmr.value_or(settings->dev.hmr);
  if (hmr) TAVIK_TRY(refuseViteConfigWithoutHmr(root));
  const auto loaderMode = hmr ? generator::LoaderMode::kModules : generator::LoaderMode::kBundle;
  TAVIK_TRY(ensureCertificates(root));

  TAVIK_TRY(dev::checkDevServerPort(meta->dev.origin));
  if (!flags.skipDeploy) {
    TAVIK_TRY(completeDevCredentials(root, *settings));
    TAVIK_TRY(deployLoader(root, *settings, loaderMode));
  }
  printSummary(*meta, flags.skipDeploy, hmr, settings->nimbase.dev.domain, generator::isCertSelfSigned(root),
               issuedByLocalCa(root), certificateOrphaned(root));

  // From here on SIGINT, SIGTERM and SIGHUP end the dev server, not the tool:
  // the scope passes them on to its group and records them, and the
  // pre-build below follows. A second one during the pre-build ends the
  // tool once the pre-build's last line is out.
  sys::InterruptScope interruptScope;

  // Declared before the task that reads it: the task is joined first.
  const fs::path htmlPath = root / project::kConfigPageFile;
  WatcherTask watcher;
  watcher.thread =
      std::thread([&] { dev::watchConfigHtml(root, htmlPath, *settings, loaderMode, watcher.stop); });

  ui::info("Dev server を起動中...");
  ui::println();

  // The dev server reads its keys from the terminal: its group gets the
  // foreground, and Ctrl+C reaches both it and, through its guard, the tool.
  auto server =
      sys::start(sys::Command{.program = "npx",
                              .args = {"vite", "--config", sys::utf8Of(root / project::kViteConfigFile)},
                              .dir = root,
                              .env = hmrEnvironment(hmr),
                              .output = sys::Output::kPassThrough,
                              .inheritStdin = true,
                              .terminal = sys::TerminalMode::kForeground});
  if (!server) return sys::wrap("Vite起動エラー", server.error());

  BrowserTask browser;
  if (!flags.noBrowser) browser.start(meta->dev.origin);

  sys::Status ended = sys::wait(*server);
  // Nothing is watched once the dev server is gone; a redeploy under way
  // ends before anything else is printed.
  watcher.finish();
  startOnCleanLine();

  // The signal that ended the dev server is handled here; the scope then
  // ends normally.
  const bool stopped = sys::takeInterrupt() != 0;
  // However the dev server ended (Ctrl+C, Vite's own quit key, a crash), the
  // loader deployed above must not be left fetching from a server that is gone.
  if (stopped || !flags.skipDeploy) {
    ui::println();
    // The pre-build writes dist/ like any build: one at a time.
    auto lock = project::lockProject(root);
    dev::PreBuildOutcome preBuild;
    if (!lock) {
      ui::error(fmt::format("プレビルドエラー: {}", lock.error().text()));
    } else {
      preBuild = dev::deployPreBuildOnExit(root, *settings, watcher.stop.cutShort);
    }
    if (!preBuild.installed && !flags.skipDeploy) {
      ui::warn(
          "開発環境には開発用ローダーがインストールされたままです (dev server 停止中は動きません)。"
          "置き換えるには tavik dev をもう一度実行して終了してください");
    }
    // A dev server that failed by itself is the command's error; otherwise
    // a pre-build that could not be made or whose deploy failed is (its
    // lines above said what failed). One left undeployed for want of
    // credentials is not.
    if (!stopped && !ended) return ended;
    if (!preBuild.built) return sys::fail("プレビルドエラー", sys::ErrorKind::kReported);
    if (preBuild.installFailed) return sys::fail("プレビルドのデプロイエラー", sys::ErrorKind::kReported);
    return {};
  }
  return ended;
}

}  // namespace tavik::commands
