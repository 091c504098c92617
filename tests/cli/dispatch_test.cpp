// The command line as a user meets it: help, usage, version and errors,
// byte for byte, with their exit status.
#include <gtest/gtest.h>

#include "support/child_environment.hpp"
#include "support/plugin_project.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

const char* const kRootHelp =
    "tavik は nimbase プラグイン開発を Vite + HMR で行うための CLI ツールです。\n"
    "\n"
    "主要コマンド:\n"
    "  init    プロジェクトを初期化\n"
    "  dev     開発サーバーを起動\n"
    "  build   本番用プラグインをビルド\n"
    "  deploy  プラグインをデプロイ\n"
    "\n"
    "Usage:\n"
    "  tavik [command]\n"
    "\n"
    "Available Commands:\n"
    "  build       本番用プラグインをビルド\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  config      プロジェクト設定を変更\n"
    "  deploy      プラグインをnimbaseにデプロイ\n"
    "  dev         開発サーバーを起動\n"
    "  doctor      環境診断を実行\n"
    "  help        Help about any command\n"
    "  init        新しいプラグインプロジェクトを初期化\n"
    "  trust       開発サーバーの証明書をブラウザに信頼させる\n"
    "  upgrade     プロジェクトと依存パッケージを最新に更新\n"
    "  verify      プラグインパッケージを検証\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for tavik\n"
    "  -q, --quiet     出力を最小限に抑制（CI/CD向け）\n"
    "  -v, --version   version for tavik\n"
    "\n"
    "Use \"tavik [command] --help\" for more information about a command.\n";

const char* const kBuildUsage =
    "Usage:\n"
    "  tavik build [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help             help for build\n"
    "      --json             結果をJSONで標準出力に書く（CI向け）\n"
    "      --mode string      ビルドモード (prod|pre) (default \"prod\")\n"
    "      --skip-typecheck   型チェック (package.json の typecheck) をスキップ\n"
    "      --skip-version     バージョン確認をスキップ\n"
    "\n"
    "Global Flags:\n"
    "  -q, --quiet   出力を最小限に抑制（CI/CD向け）\n";

const char* const kBuildLong =
    "本番用プラグインZIPを生成します。\n"
    "\n"
    "モード:\n"
    "  prod (デフォルト) - 本番用ビルド (minify + console削除)\n"
    "  pre              - プレビルド (minifyなし + console残す + 名前に[開発]付与)\n"
    "\n";

const char* const kInitUsage =
    "Usage:\n"
    "  tavik init [project-name] [flags]\n"
    "\n"
    "Flags:\n"
    "      --create-dir               プロジェクトディレクトリを作成\n"
    "      --description-en string    プラグイン説明（英語）\n"
    "      --description-ja string    プラグイン説明（日本語）\n"
    "      --desktop                  デスクトップを対象に含める\n"
    "  -d, --domain string            nimbase ドメイン\n"
    "  -f, --framework string         フレームワーク (react|vue|svelte|vanilla)\n"
    "  -h, --help                     help for init\n"
    "  -l, --language string          言語 (typescript|javascript)\n"
    "      --mobile                   モバイルを対象に含める\n"
    "  -n, --name string              プロジェクト名\n"
    "      --name-en string           プラグイン名（英語）\n"
    "      --name-ja string           プラグイン名（日本語）\n"
    "      --no-create-dir            カレントディレクトリに展開\n"
    "  -m, --package-manager string   パッケージマネージャー (npm|pnpm|yarn|bun)\n"
    "  -p, --password string          nimbase パスワード\n"
    "  -u, --username string          nimbase ユーザー名\n"
    "\n"
    "Global Flags:\n"
    "  -q, --quiet   出力を最小限に抑制（CI/CD向け）\n";

TEST(Dispatch, NoArgumentsPrintsRootHelp) {
  TempDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--help"}, {"-h"}, {"help"}, {"-q"}}) {
    auto r = runTavik(args, {.dir = dir.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRootHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Dispatch, VersionOnlyOnRoot) {
  auto r = runTavik({"build", "--version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("Error: unknown flag: --version\n") + kBuildUsage + "\n");

  r = runTavik({"build", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("Error: unknown shorthand flag: 'v' in -v\n") + kBuildUsage + "\n");
}

TEST(Dispatch, SubCommandHelpInEveryForm) {
  std::string expected = std::string(kBuildLong) + kBuildUsage;
  for (std::vector<std::string> args : {std::vector<std::string>{"build", "--help"},
                                        {"build", "-h"},
                                        {"help", "build"},
                                        {"build", "x", "-h"}}) {
    auto r = runTavik(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected) << args[0] << " " << args[1];
  }
}

// The dev command's help lists every flag, --hmr among them.
TEST(Dispatch, DevHelpListsItsFlags) {
  auto r = runTavik({"dev", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "開発用ローダープラグインをnimbaseにデプロイし、Vite dev server を起動します。\n"
            "\n"
            "Usage:\n"
            "  tavik dev [flags]\n"
            "\n"
            "Flags:\n"
            "  -f, --force         確認ダイアログをスキップ（CI/CD向け）\n"
            "  -h, --help          help for dev\n"
            "      --hmr           モジュールを差し替えて状態を保ったまま更新 (HMR)\n"
            "      --no-browser    ブラウザを自動で開かない\n"
            "      --skip-deploy   ローダープラグインのデプロイをスキップ\n"
            "\n"
            "Global Flags:\n"
            "  -q, --quiet   出力を最小限に抑制（CI/CD向け）\n");
}

TEST(Dispatch, InitAcceptsAtMostOneArgument) {
  auto r = runTavik({"init", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("Error: accepts at most 1 arg(s), received 2\n") + kInitUsage + "\n");
}

TEST(Dispatch, FlagErrorsReportWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"build", "--bogus"}, "unknown flag: --bogus"},
      {{"build", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"build", "-qx"}, "unknown shorthand flag: 'x' in -x"},
      {{"build", "--mode"}, "flag needs an argument: --mode"},
      {{"init", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"build", "--skip-version=maybe"},
       "invalid argument \"maybe\" for \"--skip-version\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"deploy", "-f=nah"},
       "invalid argument \"nah\" for \"-f, --force\" flag: strconv.ParseBool: parsing \"nah\": invalid "
       "syntax"},
  };
  for (const auto& c : cases) {
    auto r = runTavik(c.args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Error: " + c.error);
    std::string path = "  tavik " + c.args[0];
    EXPECT_NE(r.err.find("\nUsage:\n" + path), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), "\n\n");
  }
}

TEST(Dispatch, UnknownCommandSuggests) {
  struct Case {
    std::string word;
    std::string suggestions;  // empty: no suggestion block
  };
  const Case cases[] = {
      {"buidl", "\tbuild\n"},      {"BUILD", "\tbuild\n"}, {"bild", "\tbuild\n"},
      {"de", "\tdeploy\n\tdev\n"},                                        // prefix
      {"conifg", "\tconfig\n"},    {"zzzzzz", ""},         {"hlep", ""},  // help is never suggested
  };
  for (const auto& c : cases) {
    auto r = runTavik({c.word});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string expected = "Error: unknown command \"" + c.word + "\" for \"tavik\"\n";
    if (!c.suggestions.empty()) expected += "\nDid you mean this?\n" + c.suggestions + "\n";
    expected += "Run 'tavik --help' for usage.\n";
    EXPECT_EQ(r.err, expected) << c.word;
  }
}

TEST(Dispatch, HandlerErrorPrintsErrorAndUsage) {
  TempDir dir;
  // Outside a project the build's handler fails and its error is shown.
  auto r = runTavik({"build", "--mode", "pre"}, {.dir = dir.path});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.err.rfind("Error: ", 0), 0u);
  EXPECT_EQ(r.err.find("arg(s)"), std::string::npos);
  EXPECT_NE(r.err.find("\n" + std::string(kBuildUsage) + "\n"), std::string::npos) << r.err;
}

TEST(Dispatch, QuestionWithoutTerminalSaysHowToRunWithoutOne) {
  // Piped, as on CI: each command reaches its first question and names the
  // flags that leave the questions out; config has none.
  const std::string notATerminal =
      "Error: "
      "対話形式の質問には端末が必要です（標準入力と標準出力が端末ではありません）。端末から実行してください"
      "\n";
  struct Case {
    std::vector<std::string> args;
    bool inProject;
    std::string hint;  // empty: the usage follows the error line at once
  };
  const std::vector<Case> cases = {
      {{"build"},
       true,
       "端末なしで実行するには --mode と --skip-version を指定してください（例: tavik build --mode prod "
       "--skip-version）\n"},
      {{"build", "--mode", "prod"},
       true,
       "端末なしで実行するには --mode と --skip-version を指定してください（例: tavik build --mode prod "
       "--skip-version）\n"},
      {{"deploy"}, true, "端末なしで実行するには、本番環境を設定したうえで --force を指定してください\n"},
      {{"upgrade"}, true, "端末なしで実行するには --force を指定してください\n"},
      {{"init"},
       false,
       "端末なしで実行するには次のフラグも指定してください: --create-dir / --no-create-dir, -n/--name, "
       "--name-ja, --name-en, --description-ja, --description-en, --desktop / --mobile, -f/--framework, "
       "-l/--language, -m/--package-manager, -d/--domain\n"},
      {{"init",
        "--no-create-dir",
        "-n",
        "p",
        "--name-ja",
        "p",
        "--name-en",
        "p",
        "--description-ja",
        "d",
        "--description-en",
        "d",
        "--desktop",
        "-f",
        "react",
        "-l",
        "typescript",
        "-m",
        "npm",
        "-d",
        "x.example",
        "-u",
        "u"},
       false,
       "端末なしで実行するには次のフラグも指定してください: -p/--password\n"},
      {{"config"}, true, ""},
  };
  for (const auto& c : cases) {
    TempDir dir, runtime;
    if (c.inProject) {
      PluginProjectOptions options;
      options.prod.push_back({"本番", "prod.example", {"u", "p"}});
      makePluginProject(dir.path, options);
      ASSERT_FALSE(HasFatalFailure());
    }
    auto r = runTavik(c.args, runOptions(dir.path, isolatedEnvironment(runtime.path)));
    EXPECT_EQ(r.status, 1) << c.args[0];
    const std::string head = notATerminal + c.hint + "Usage:\n  tavik " + c.args[0] + " ";
    EXPECT_TRUE(r.err.starts_with(head)) << r.err;
  }
}

// A word a command has no use for is refused before anything runs: the
// commands that take no argument, a help topic that names no command, a
// shell that completion does not know.
TEST(Dispatch, LooseArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::string usage;
  };
  const std::vector<Case> cases = {
      {{"doctor", "extra"}, "unknown command \"extra\" for \"tavik doctor\"", "tavik doctor"},
      {{"dev", "extra"}, "unknown command \"extra\" for \"tavik dev\"", "tavik dev"},
      {{"build", "extra", "words"}, "unknown command \"extra\" for \"tavik build\"", "tavik build"},
      {{"deploy", "x.zip"}, "unknown command \"x.zip\" for \"tavik deploy\"", "tavik deploy"},
      {{"upgrade", "now"}, "unknown command \"now\" for \"tavik upgrade\"", "tavik upgrade"},
      {{"config", "x"}, "unknown command \"x\" for \"tavik config\"", "tavik config"},
      {{"trust", "x"}, "unknown command \"x\" for \"tavik trust\"", "tavik trust"},
      {{"help", "nonsense"}, "unknown help topic \"nonsense\"", "tavik help"},
      {{"completion", "powershell"},
       "unknown command \"powershell\" for \"tavik completion\"",
       "tavik completion"},
      {{"completion", "bash", "extra"},
       "unknown command \"extra\" for \"tavik completion bash\"",
       "tavik completion bash"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto r = runTavik(c.args, {.dir = dir.path});
    EXPECT_EQ(r.status, 1) << c.args[0] << r.out;
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\nUsage:\n  " + c.usage)) << r.err;
  }
  // What they take is still taken.
  auto help = runTavik({"help", "doctor"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage:\n  tavik doctor"), std::string::npos) << help.out;
}

TEST(Dispatch, CompletionWithoutShellShowsItsHelp) {
  auto r = runTavik({"completion"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage:\n  tavik completion [command]\n"), std::string::npos);
  EXPECT_NE(r.out.find("Available Commands:\n  bash        "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Use \"tavik completion [command] --help\""), std::string::npos);
}

}  // namespace
}  // namespace tavik::test
