/*
 * Builds the single command tree that the parser, help and completion scripts all read. buildRoot
 * assembles one CommandSpec per command, and each FlagSpec carries a function returning a
 * reference into the run's Flags, so the parser can store a value without knowing where it lives.
 * rootCommand and persistentFlags build their tables once, on first call, as function-local
 * statics and hand out const references to them. findCommand walks a path of names down from that
 * root.
 */
#include "app/command_table.hpp"

#include <fmt/format.h>

#include "app/completion.hpp"
#include "app/flags.hpp"
#include "app/help.hpp"
#include "build_info.hpp"
#include "commands/handlers.hpp"
#include "project/framework.hpp"
#include "project/package_manager.hpp"
#include "project/table.hpp"

namespace tavik::app {
namespace {

using commands::BuildFlags;
using commands::DeployFlags;
using commands::DevFlags;
using commands::InitFlags;
using commands::TrustFlags;
using commands::UpgradeFlags;

// Appended to the long help of build and deploy; the two leading blank lines separate it from the
// first paragraph.
const char* const kModeText =
    "\n\nモード:\n"
    "  prod (デフォルト) - 本番用ビルド (minify + console削除)\n"
    "  pre              - プレビルド (minifyなし + console残す + 名前に[開発]付与)";

// The accessor of a flag's value in the run's Flags, by pointers to members.
template <class T>
std::function<T&(Flags&)> field(T Flags::*member) {
  // The lambda keeps the member pointer and returns a reference into whichever Flags it is given,
  // e.g. field(&Flags::json) yields f.json.
  return [member](Flags& f) -> T& { return f.*member; };
}
template <class Section, class T>
std::function<T&(Flags&)> field(Section Flags::*section, T Section::*member) {
  // Two steps, section then member: field(&Flags::build, &BuildFlags::mode) yields f.build.mode.
  return [section, member](Flags& f) -> T& { return (f.*section).*member; };
}
// A flag whose absence matters: once given, the optional holds its value.
template <class Section>
std::function<std::string&(Flags&)> field(Section Flags::*section,
                                          std::optional<std::string> Section::*member) {
  // For a std::optional<std::string> member this overload is more specialised than the general
  // two-level one, so it wins. emplace() replaces any earlier value with an empty string and
  // returns a reference to it, so calling the accessor alone marks the flag as given before the
  // parser writes the value.
  return [section, member](Flags& f) -> std::string& { return ((f.*section).*member).emplace(); };
}
template <class Section>
std::function<bool&(Flags&)> field(Section Flags::*section, std::optional<bool> Section::*member) {
  // Same for std::optional<bool>: emplace() sets it to false and engages it, and the parser then
  // stores the parsed value through the reference.
  return [section, member](Flags& f) -> bool& { return ((f.*section).*member).emplace(); };
}

// Bool flags default to "false", have no choices, and fill only boolField; stringField stays
// empty.
FlagSpec boolFlag(std::string name, char shorthand, std::string help, std::function<bool&(Flags&)> field) {
  return FlagSpec{std::move(name), shorthand, FlagType::kBool, "false", std::move(help), {}, {},
                  std::move(field)};
}

// Takes the spec by value and returns it with a ".zip" ending, so completion offers .zip files and
// folders for the flag's value.
FlagSpec zipFileFlag(FlagSpec flag) {
  flag.fileEnding = ".zip";
  return flag;
}

FlagSpec stringFlag(std::string name, char shorthand, std::string def, std::string help,
                    std::function<std::string&(Flags&)> field, std::vector<std::string> choices = {}) {
  // Aggregate initialisation is positional, so this order must follow FlagSpec's members: name,
  // shorthand, type, default, help, choices, stringField, then an empty boolField.
  return FlagSpec{std::move(name), shorthand,          FlagType::kString, std::move(def),
                  std::move(help), std::move(choices), std::move(field),  {}};
}

// The help of a flag that takes a name from a value table: the names follow.
template <class Table>
std::string namesHelp(std::string_view help, const Table& table) {
  // The names are joined with "|" inside parentheses after the help, e.g. a table with names a and
  // b gives "help (a|b)". The same table supplies the flag's choices, so help and completion list
  // the same names.
  return fmt::format("{} ({})", help, fmt::join(project::namesOf(table), "|"));
}

const char* const kForceHelp = "確認ダイアログをスキップ（CI/CD向け）";
const char* const kModeHelp = "ビルドモード (prod|pre)";
const char* const kSkipTypecheckHelp = "型チェック (package.json の typecheck) をスキップ";
// A fresh spec on each call, so every command that offers --json holds its own copy.
FlagSpec jsonFlag() {
  return boolFlag("json", 0, "結果をJSONで標準出力に書く（CI向け）", field(&Flags::json));
}

// A parent with no handler, so running it alone shows its help. Its three children take no
// arguments, need no project root and set printsScript, so any staleness warning goes to standard
// error and not into the script.
CommandSpec completionCommand() {
  CommandSpec c;
  c.use = "completion";
  c.shortHelp = "Generate the autocompletion script for the specified shell";
  c.longHelp =
      "Generate the autocompletion script for tavik for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.";
  for (const char* shell : {"bash", "fish", "zsh"}) {
    CommandSpec s;
    std::string name = shell;
    s.use = name;
    s.shortHelp = "Generate the autocompletion script for " + name;
    s.longHelp = completionHelp(name);
    s.maxArgs = 0;
    // name is copied into the lambda because the loop's local string ends with each iteration.
    s.handler = [name](const Invocation&) { return printCompletion(name); };
    s.needsRoot = false;
    s.printsScript = true;
    c.children.push_back(std::move(s));
  }
  return c;
}

CommandSpec buildRoot() {
  CommandSpec root;
  root.use = "tavik";
  root.shortHelp = "nimbase プラグイン開発ツール";
  root.longHelp =
      "tavik は nimbase プラグイン開発を Vite + HMR で行うための CLI ツールです。\n\n"
      "主要コマンド:\n"
      "  init    プロジェクトを初期化\n"
      "  dev     開発サーバーを起動\n"
      "  build   本番用プラグインをビルド\n"
      "  deploy  プラグインをデプロイ";
  // --version/-v is declared on the root only.
  root.flags.push_back(boolFlag("version", 'v', "version for tavik", field(&Flags::version)));

  CommandSpec build;
  build.use = "build";
  build.maxArgs = 0;
  build.shortHelp = "本番用プラグインをビルド";
  build.longHelp = std::string("本番用プラグインZIPを生成します。") + kModeText;
  // --mode accepts only prod or pre; its default comes from commands::kDefaultBuildMode, which
  // deploy shares.
  build.flags = {
      stringFlag("mode", 0, commands::kDefaultBuildMode, kModeHelp, field(&Flags::build, &BuildFlags::mode),
                 {"prod", "pre"}),
      boolFlag("skip-version", 0, "バージョン確認をスキップ", field(&Flags::build, &BuildFlags::skipVersion)),
      boolFlag("skip-typecheck", 0, kSkipTypecheckHelp, field(&Flags::build, &BuildFlags::skipTypecheck))};
  build.withoutTerminal =
      "端末なしで実行するには --mode と --skip-version を指定してください（例: tavik build --mode prod "
      "--skip-version）";
  build.flags.push_back(jsonFlag());
  build.handler = [](const Invocation& in) { return runBuild(in.root, in.flags.build, in.flags.json); };

  CommandSpec config;
  config.use = "config";
  config.maxArgs = 0;
  config.shortHelp = "プロジェクト設定を変更";
  config.longHelp = "対話形式でプロジェクトの各種設定を変更します。";
  config.handler = [](const Invocation& in) { return commands::runConfig(in.root); };

  CommandSpec deploy;
  deploy.use = "deploy";
  deploy.maxArgs = 0;
  deploy.shortHelp = "プラグインをnimbaseにデプロイ";
  deploy.longHelp = std::string("本番用プラグインをnimbaseにAPI経由でデプロイします。") + kModeText;
  // --file has an empty default and is completed as a .zip path through zipFileFlag.
  deploy.flags = {
      zipFileFlag(stringFlag("file", 0, "", "デプロイするZIPファイルのパス",
                             field(&Flags::deploy, &DeployFlags::file))),
      boolFlag("all", 0, "全環境にデプロイ（対話スキップ）", field(&Flags::deploy, &DeployFlags::all)),
      boolFlag("force", 'f', kForceHelp, field(&Flags::deploy, &DeployFlags::force)),
      stringFlag("mode", 0, commands::kDefaultBuildMode, kModeHelp, field(&Flags::deploy, &DeployFlags::mode),
                 {"prod", "pre"}),
      boolFlag("skip-typecheck", 0, kSkipTypecheckHelp, field(&Flags::deploy, &DeployFlags::skipTypecheck)),
      boolFlag("dry-run", 0, "デプロイするパッケージと環境を表示するだけで、何も変更しない",
               field(&Flags::deploy, &DeployFlags::dryRun))};
  deploy.withoutTerminal = "端末なしで実行するには、本番環境を設定したうえで --force を指定してください";
  deploy.flags.push_back(jsonFlag());
  deploy.handler = [](const Invocation& in) { return runDeploy(in.root, in.flags.deploy, in.flags.json); };

  CommandSpec dev;
  dev.use = "dev";
  dev.maxArgs = 0;
  dev.shortHelp = "開発サーバーを起動";
  dev.longHelp = "開発用ローダープラグインをnimbaseにデプロイし、Vite dev server を起動します。";
  dev.flags = {
      boolFlag("skip-deploy", 0, "ローダープラグインのデプロイをスキップ",
               field(&Flags::dev, &DevFlags::skipDeploy)),
      boolFlag("no-browser", 0, "ブラウザを自動で開かない", field(&Flags::dev, &DevFlags::noBrowser)),
      boolFlag("hmr", 0, "モジュールを差し替えて状態を保ったまま更新 (HMR)",
               field(&Flags::dev, &DevFlags::hmr)),
      boolFlag("force", 'f', kForceHelp, field(&Flags::dev, &DevFlags::force))};
  dev.handler = [](const Invocation& in) { return runDev(in.root, in.flags.dev); };

  CommandSpec doctor;
  doctor.use = "doctor";
  doctor.maxArgs = 0;
  doctor.shortHelp = "環境診断を実行";
  doctor.longHelp = "開発環境の状態を診断し、問題があれば報告します。";
  doctor.flags = {jsonFlag()};
  doctor.handler = [](const Invocation& in) { return commands::runDoctor(in.root, in.flags.json); };
  // doctor runs without the staleness check, like init, upgrade, trust and help.
  doctor.skipsStalenessCheck = true;

  CommandSpec init;
  init.use = "init [project-name]";
  init.shortHelp = "新しいプラグインプロジェクトを初期化";
  init.longHelp = "nimbase プラグイン開発用の新しいプロジェクトを作成します。";
  // At most one positional argument, the project name; --name offers the same value as a flag.
  init.maxArgs = 1;
  // Here -f is --framework, while deploy, dev and upgrade use -f for --force: shorthands belong to
  // the command they are declared on.
  init.flags = {
      stringFlag("name", 'n', "", "プロジェクト名", field(&Flags::init, &InitFlags::name)),
      stringFlag("name-ja", 0, "", "プラグイン名（日本語）", field(&Flags::init, &InitFlags::nameJa)),
      stringFlag("name-en", 0, "", "プラグイン名（英語）", field(&Flags::init, &InitFlags::nameEn)),
      stringFlag("description-ja", 0, "", "プラグイン説明（日本語）",
                 field(&Flags::init, &InitFlags::descriptionJa)),
      stringFlag("description-en", 0, "", "プラグイン説明（英語）",
                 field(&Flags::init, &InitFlags::descriptionEn)),
      stringFlag("domain", 'd', "", "nimbase ドメイン", field(&Flags::init, &InitFlags::domain)),
      stringFlag("framework", 'f', "", namesHelp("フレームワーク", project::kFrameworks),
                 field(&Flags::init, &InitFlags::framework), project::namesOf(project::kFrameworks)),
      stringFlag("language", 'l', "", namesHelp("言語", project::kLanguages),
                 field(&Flags::init, &InitFlags::language), project::namesOf(project::kLanguages)),
      stringFlag("username", 'u', "", "nimbase ユーザー名", field(&Flags::init, &InitFlags::username)),
      stringFlag("password", 'p', "", "nimbase パスワード", field(&Flags::init, &InitFlags::password)),
      boolFlag("create-dir", 0, "プロジェクトディレクトリを作成", field(&Flags::init, &InitFlags::createDir)),
      boolFlag("no-create-dir", 0, "カレントディレクトリに展開",
               field(&Flags::init, &InitFlags::noCreateDir)),
      boolFlag("desktop", 0, "デスクトップを対象に含める", field(&Flags::init, &InitFlags::desktop)),
      boolFlag("mobile", 0, "モバイルを対象に含める", field(&Flags::init, &InitFlags::mobile)),
      stringFlag("package-manager", 'm', "", namesHelp("パッケージマネージャー", project::kPackageManagers),
                 field(&Flags::init, &InitFlags::packageManager),
                 project::namesOf(project::kPackageManagers)),
  };
  init.withoutTerminal =
      "端末なしで実行するには、質問の答えをすべてフラグで指定してください（tavik init --help）";
  init.handler = [](const Invocation& in) { return runInit(in.root, in.args, in.flags.init); };
  init.skipsStalenessCheck = true;
  // init works in the directory it is run in instead of searching upward for an existing project.
  init.findsProjectUpward = false;

  CommandSpec upgrade;
  upgrade.use = "upgrade";
  upgrade.maxArgs = 0;
  upgrade.shortHelp = "プロジェクトと依存パッケージを最新に更新";
  upgrade.longHelp = "設定ファイル、Vite設定、依存パッケージを最新のtavik仕様に更新します。";
  upgrade.flags = {boolFlag("force", 'f', kForceHelp, field(&Flags::upgrade, &UpgradeFlags::force))};
  upgrade.withoutTerminal = "端末なしで実行するには --force を指定してください";
  upgrade.handler = [](const Invocation& in) { return runUpgrade(in.root, in.flags.upgrade); };
  upgrade.skipsStalenessCheck = true;

  CommandSpec trust;
  trust.use = "trust";
  trust.maxArgs = 0;
  trust.shortHelp = "開発サーバーの証明書をブラウザに信頼させる";
  trust.longHelp =
      "localhost 専用のローカル認証局を作成してブラウザの証明書ストアに登録し、\n"
      "プロジェクト内で実行するとその証明書をローカル認証局で発行し直します。";
  trust.flags = {
      boolFlag("status", 0, "ローカル認証局の状態を表示", field(&Flags::trust, &TrustFlags::status)),
      boolFlag("uninstall", 0, "ストアから削除し、ローカル認証局を削除",
               field(&Flags::trust, &TrustFlags::uninstall)),
      boolFlag("system", 0, "システムの証明書ストアも対象にする（root）",
               field(&Flags::trust, &TrustFlags::system))};
  trust.handler = [](const Invocation& in) { return runTrust(in.root, in.flags.trust); };
  trust.skipsStalenessCheck = true;

  CommandSpec verify;
  verify.use = "verify [file]";
  // verify's single optional argument is completed as .zip files and folders.
  verify.argumentCompletion = ArgumentCompletion::kFiles;
  verify.argumentFileEnding = ".zip";
  verify.shortHelp = "プラグインパッケージを検証";
  verify.longHelp =
      "パッケージZIPをnimbaseと同じ規則で検証します。ファイルを省略すると dist/ "
      "の最新のパッケージを検証します。";
  verify.maxArgs = 1;
  verify.flags = {jsonFlag()};
  verify.handler = [](const Invocation& in) { return commands::runVerify(in.root, in.args, in.flags.json); };

  CommandSpec help;
  help.use = "help [command]";
  // help completes with the names of the root's commands, needs no project, and is never offered
  // in the "Did you mean this?" list.
  help.argumentCompletion = ArgumentCompletion::kCommands;
  help.shortHelp = "Help about any command";
  help.longHelp =
      "Help provides help for any command in the application.\n"
      "Simply type tavik help [path to command] for full details.";
  help.handler = [](const Invocation& in) { return runHelp(in.args); };
  help.skipsStalenessCheck = true;
  help.needsRoot = false;
  help.suggested = false;

  // Children are listed alphabetically by name; completionCommand() is built inline, and every
  // other local spec is moved in.
  root.children = {std::move(build), completionCommand(), std::move(config), std::move(deploy),
                   std::move(dev),   std::move(doctor),   std::move(help),   std::move(init),
                   std::move(trust), std::move(upgrade),  std::move(verify)};
  return root;
}

}  // namespace

// The name is use up to its first space: "init [project-name]" gives "init", while "trust" with no
// space is returned whole.
std::string CommandSpec::name() const {
  auto space = use.find(' ');
  return space == std::string::npos ? use : use.substr(0, space);
}

const CommandSpec& rootCommand() {
  // buildRoot runs only on the first call. References and pointers into this tree, from
  // findCommand and the completion entries, stay valid for the rest of the program.
  static const CommandSpec root = buildRoot();
  return root;
}

const std::vector<FlagSpec>& persistentFlags() {
  // --quiet/-q is marked global, so help lists it under Global Flags on every command.
  static const std::vector<FlagSpec> persistent = [] {
    std::vector<FlagSpec> flags = {
        boolFlag("quiet", 'q', "出力を最小限に抑制（CI/CD向け）", field(&Flags::quiet))};
    for (auto& f : flags) f.global = true;
    return flags;
  }();
  return persistent;
}

// An empty path returns the root itself. {"completion", "bash"} walks to the bash child, and any
// name with no matching child returns null.
const CommandSpec* findCommand(const std::vector<std::string>& path) {
  const CommandSpec* c = &rootCommand();
  for (const auto& name : path) {
    const CommandSpec* next = nullptr;
    for (const auto& child : c->children) {
      // The scan does not stop at the first match, so if two children shared a name the later one
      // would be used.
      if (child.name() == name) next = &child;
    }
    if (next == nullptr) return nullptr;
    c = next;
  }
  return c;
}

}  // namespace tavik::app
