// Questions of tavik.exe answered at wine's console, driven through tmux as a
// user types: typed text with wide characters, arrow-key choices, marks, the
// config menu's moves. The same keys go to the Linux binary on a
// pseudo-terminal: both must write the same files.
//
// wine's console does not interpret the escape sequences of the forms'
// drawing (a Windows 10 console does), so its screen is no likeness of the
// Linux one; what is compared is what the answers produce.

#include <gtest/gtest.h>

#include <fstream>

#include "support/init_fixture.hpp"
#include "support/screen_session.hpp"
#include "wine/wine_support.hpp"

namespace tavik::test::wine {
namespace {

// One answer: the question's title and the keys, as tmux names them
// (literal text starts with "=").
struct Answer {
  std::string title;
  std::vector<std::string> keys;
};

// A tmux key as the bytes a terminal sends for it.
std::string terminalBytes(const std::string& key) {
  if (!key.empty() && key.front() == '=') return key.substr(1);
  static const std::map<std::string, std::string> named = {
      {"Enter", "\r"},    {"Space", " "},      {"BSpace", "\x7f"}, {"Up", "\x1b[A"},
      {"Down", "\x1b[B"}, {"Right", "\x1b[C"}, {"Left", "\x1b[D"}, {"C-c", "\x03"},
  };
  return named.at(key);
}

// The Linux binary on a pseudo-terminal, answering the same way.
int answerOnLinux(const std::vector<std::string>& args, const std::vector<Answer>& answers,
                  const PtyOptions& options, std::string& screen) {
  ScreenSession t(TAVIK_BINARY, args, options);
  for (const auto& a : answers) {
    std::vector<std::string> bytes;
    for (const auto& k : a.keys) bytes.push_back(terminalBytes(k));
    t.answer(a.title, bytes);
  }
  const int status = t.finish();
  screen = t.screen.text();
  return status;
}

void answerOnWine(TmuxConsole& console, const std::vector<Answer>& answers) {
  for (const auto& a : answers) console.answer(a.title, a.keys);
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A Windows stand-in for a package manager: records its arguments, and
// whether it ran in the project folder, next to itself.
void writeWindowsPackageManager(const fs::path& bin, const std::string& name) {
  fs::create_directories(bin);
  std::ofstream(bin / (name + ".cmd"), std::ios::binary)
      << "@echo " << name << " %*> \"%~dp0calls.log\"\r\n"
      << "@if exist package.json echo in the project>> \"%~dp0calls.log\"\r\n@exit /b 0\r\n";
}

constexpr const char* kProjectName = "名前テスト";

const std::vector<Answer>& initAnswers() {
  static const std::vector<Answer> answers = {
      {"プロジェクトディレクトリを作成しますか?", {"Left", "Enter"}},  // from いいえ to はい
      // A wide character taken back and typed again.
      {"プロジェクト名", {"=名前テスX", "BSpace", "=ト", "Enter"}},
      {"プラグイン名 (日本語)", {"Enter"}},  // the project name
      {"プラグイン名 (English)", {"=Tesuto", "Enter"}},
      {"プラグインの説明 (日本語)", {"=説明です", "Enter"}},
      {"プラグインの説明 (English)", {"Enter"}},
      // Desktop is marked: unmark it, mark mobile.
      {"対象画面", {"Space", "Down", "Space", "Enter"}},
      {"フレームワーク", {"Down", "Down", "Enter"}},  // Svelte
      {"言語", {"Down", "Enter"}},                    // JavaScript
      {"パッケージマネージャー", {"Down", "Enter"}},  // pnpm
      {"nimbase ドメイン", {"Enter"}},                // no environment yet
  };
  return answers;
}

TEST(WineQuestions, InitAnsweredAtTheConsoleWritesWhatLinuxWrites) {
  TempDir tmp;
  const fs::path windowsWork = tmp.path / "windows";
  const fs::path bin = tmp.path / "bin";
  fs::create_directories(windowsWork);
  writeWindowsPackageManager(bin, "pnpm");
  TmuxConsole console(windowsTavik().string(), {"init"}, windowsWork, {{"WINEPATH", windowsPath(bin)}});
  answerOnWine(console, initAnswers());
  const int status = console.finish();
  ASSERT_EQ(status, 0) << console.text();

  const fs::path root = windowsWork / kProjectName;
  ASSERT_TRUE(fs::is_directory(root)) << console.text();
  EXPECT_EQ(readText(bin / "calls.log"), "pnpm install\r\nin the project\r\n");
  EXPECT_EQ(readText(root / ".tavik" / "config.json"), R"({
  "schemaVersion": 1,
  "nimbase": {
    "dev": {
      "domain": "",
      "auth": {}
    }
  },
  "dev": {
    "origin": "https://localhost:3000",
    "entry": {
      "main": "/src/main/main.js",
      "config": "/src/config/main.js"
    }
  },
  "targets": {
    "desktop": false,
    "mobile": true
  },
  "packageManager": "pnpm"
})");
  EXPECT_NE(console.text().find("cd " + std::string(kProjectName)), std::string::npos) << console.text();

  // The Linux binary given the same keys.
  InitFixture fx;
  std::string linuxScreen;
  ASSERT_EQ(answerOnLinux({"init"}, initAnswers(), fx.ptyOptions(), linuxScreen), 0) << linuxScreen;
  const fs::path linuxRoot = fx.project.path / kProjectName;
  for (const char* file : {".tavik/config.json", ".tavik/manifest.json", "package.json", "vite.config.js",
                           "src/main/main.js", "src/config/main.js"}) {
    EXPECT_EQ(readText(root / file), readText(linuxRoot / file)) << file;
  }
  EXPECT_EQ(readText(root / ".tavik" / "manifest.json").find("\"説明です\"") != std::string::npos, true);
}

// A project made by the Linux binary (the files are the same), then changed
// through tavik.exe config's menu. (Leaving a question with Escape or
// Ctrl+C is not part of it: wine's terminal input keeps a lone Escape
// waiting for the rest of a sequence, and turns Ctrl+C into SIGINT for the
// terminal's process group instead of a key, even in raw mode.)
TEST(WineQuestions, ConfigMenuMovesChoosesGoesBackAndSaves) {
  InitFixture fx;
  const RunResult made =
      fx.init(std::vector<std::string>{"p", "--no-create-dir", "--desktop", "--package-manager", "npm",
                                       "--username", "u", "--password", "p"} +
              answerFlags());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = readText(fx.project.path / ".tavik" / "config.json");
  ASSERT_NE(before.find("\"desktop\": true,\n    \"mobile\": false"), std::string::npos) << before;

  constexpr const char* kMenu = "操作を選択してください";
  TmuxConsole console(windowsTavik().string(), {"config"}, fx.project.path);
  answerOnWine(console, {
                            {kMenu, {"Enter"}},             // the summary
                            {"メニューに戻る", {"Enter"}},  // and back
                            // Down to the targets, up past them and down again.
                            {kMenu, {"Down", "Down", "Down", "Down", "Down", "Down", "Up", "Enter"}},
                            {"対象画面", {"Space", "Down", "Space", "Enter"}},
                            {kMenu, {"Up", "Enter"}},  // the cursor wraps to 終了
                        });
  ASSERT_EQ(console.finish(), 0) << console.text();
  EXPECT_TRUE(console.expect("設定を終了します。"));
  EXPECT_NE(console.text().find("現在の設定"), std::string::npos) << console.text();
  std::string expected = before;
  expected.replace(expected.find("\"desktop\": true,\n    \"mobile\": false"),
                   std::string("\"desktop\": true,\n    \"mobile\": false").size(),
                   "\"desktop\": false,\n    \"mobile\": true");
  EXPECT_EQ(readText(fx.project.path / ".tavik" / "config.json"), expected);
}

}  // namespace
}  // namespace tavik::test::wine
