// The questions and their forms, driven through a real pseudo-terminal with
// real key sequences, by the test-only program ask_tool.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "support/child_environment.hpp"
#include "support/pty_session.hpp"
#include "support/screen_session.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;
// Raw byte sequences written to the tool as keystrokes: a lone escape, the CSI forms of Home, End
// and Delete, and a tab.
constexpr const char* kSpace = " ";
constexpr const char* kEsc = "\x1b";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kEnd = "\x1b[F";
constexpr const char* kDelete = "\x1b[3~";
constexpr const char* kTab = "\t";

// One run of ask_tool on a pseudo-terminal, with a screen that follows it.
struct Ask : ScreenSession {
  // Starts ASK_TOOL_BINARY with the given question arguments on a pseudo-terminal of rows by cols,
  // 24 by 100 unless given, and a screen emulator following its output.
  explicit Ask(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
               int rows = 24, int cols = 100)
      : ScreenSession(ASK_TOOL_BINARY, args, options(env, rows, cols)) {}

  // Every Ask in the test process shares the one static runtime directory, created on first use.
  // ASK_REPORT_TERMIOS makes the tool print the TERMIOS line that reportedModes reads. The
  // caller's entries are applied last, so they can override both it and the isolated values.
  static PtyOptions options(const std::map<std::string, std::string>& env, int rows, int cols) {
    static const TempDir runtime;  // no question reaches a credential store; none is there either
    ChildEnvironment child = isolatedEnvironment(runtime.path);
    child.set["ASK_REPORT_TERMIOS"] = "1";
    for (const auto& [k, v] : env) child.set[k] = v;
    return ptyOptions({}, child, rows, cols);
  }

  // The RESULT/ABORTED/... line the tool printed.
  std::string result() const {
    // Tags are tried in this fixed order and the first one present wins, even if a later tag
    // appears earlier in the output. The line runs to the next CR or LF; with none, npos minus the
    // offset makes substr take the rest. For "x\r\nRESULT: [a]\r\n" the answer is "RESULT: [a]";
    // with no tag at all it is "".
    std::string plain = session.plainOutput();
    for (const char* tag : {"RESULT: ", "ABORTED: ", "NOTATTY: ", "ERROR: "}) {
      auto at = plain.find(tag);
      if (at != std::string::npos) return plain.substr(at, plain.find_first_of("\r\n", at) - at);
    }
    return "";
  }
};

// Terminal modes of the pseudo-terminal the tool runs on.
struct Modes {
  // Only these three flag words are compared; the defaulted == checks them field by field.
  tcflag_t lflag, iflag, oflag;
  bool operator==(const Modes&) const = default;
};

// Opens the slave side by its name with O_NOCTTY so the test process does not take it as its
// controlling terminal. The modes belong to the terminal, not to a process, so this shows what the
// tool set, and still works after the tool has exited.
Modes slaveModes(int master) {
  int fd = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  close(fd);
  return Modes{t.c_lflag, t.c_iflag, t.c_oflag};
}

// Reads the first "TERMIOS:" triple as hex, in the order lflag, iflag, oflag. When there is none
// it returns all zeros, which makes the ICANON check that follows fail.
Modes reportedModes(const std::string& output) {
  std::smatch m;
  std::regex re("TERMIOS: ([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+)");
  if (!std::regex_search(output, m, re)) return Modes{0, 0, 0};
  return Modes{static_cast<tcflag_t>(std::stoul(m[1], nullptr, 16)),
               static_cast<tcflag_t>(std::stoul(m[2], nullptr, 16)),
               static_cast<tcflag_t>(std::stoul(m[3], nullptr, 16))};
}

// One scripted run for runCase. expected is the whole result line. Only RESULT and ABORTED lines
// fit here, since runCase derives the exit status from the prefix.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string title;               // waited for before typing
  std::vector<std::string> steps;  // keys; a step "?text" waits for the text instead
  std::string expected;
  std::map<std::string, std::string> env = {};
};

// Columns of a screen line (every character there is one cell wide unless
// it is one of the Japanese characters used in these tests).
int textWidthOfLine(const std::string& line) {
  // The sequence length comes from the UTF-8 lead byte: below 0x80 one byte, from 0xF0 four, from
  // 0xE0 three, otherwise two. Only three-byte characters count as two columns. "> 日本" gives
  // 1+1+2+2 = 6, and "é", at two bytes, counts as one.
  int w = 0;
  for (size_t i = 0; i < line.size();) {
    auto b = static_cast<unsigned char>(line[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    w += n == 3 ? 2 : 1;
    i += n;
  }
  return w;
}

// The title is awaited before any key, so keys are never sent before the form is drawn. rfind with
// position 0 is a prefix test: a RESULT line expects status 0 and anything else expects 3.
void runCase(const Case& c) {
  SCOPED_TRACE(c.name);
  Ask ask(c.args, c.env);
  ask.expect(c.title);
  for (const auto& step : c.steps) {
    if (!step.empty() && step[0] == '?') {
      ask.expect(step.substr(1));
    } else {
      ask.send(step);
    }
  }
  int status = ask.finish();
  EXPECT_EQ(ask.result(), c.expected) << ask.session.plainOutput();
  EXPECT_EQ(status, c.expected.rfind("RESULT", 0) == 0 ? 0 : 3);
}

TEST(Forms, NameQuestionsTakeTheDefaultOrRequireAnAnswer) {
  // The argument after the question is its default. Enter on an empty field takes that default.
  // Whether an empty default is refused depends on the question: plugin-name-ja refuses it,
  // description-ja returns "". Answers keep surrounding blanks.
  const Case cases[] = {
      {"enter takes the default", {"project-name", "my-app"}, "プロジェクト名", {"\r"}, "RESULT: [my-app]"},
      {"typed answer wins",
       {"plugin-name-en", "Sample"},
       "プラグイン名 (English)",
       {"Other\r"},
       "RESULT: [Other]"},
      {"no default: empty refused, then typed",
       {"plugin-name-ja", ""},
       "プラグイン名 (日本語)",
       {"\r", "?入力必須です", "日本語の名前\r"},
       "RESULT: [日本語の名前]"},
      {"blanks are kept as typed", {"project-name", "x"}, "プロジェクト名", {" a b \r"}, "RESULT: [ a b ]"},
      {"description: empty with empty default",
       {"description-ja", ""},
       "プラグインの説明 (日本語)",
       {"\r"},
       "RESULT: []"},
      {"description: empty takes default",
       {"description-en", "Desc"},
       "プラグインの説明 (English)",
       {"\r"},
       "RESULT: [Desc]"},
      {"username required",
       {"username"},
       "nimbase ユーザー名",
       {"\r", "?入力必須です", "taro\r"},
       "RESULT: [taro]"},
  };
  for (const auto& c : cases) runCase(c);
}

TEST(Forms, DomainIsCompletedWithTheHostingSuffix) {
  // A word without a dot gets ".nimbase.example" appended. Text containing a dot is kept. Blanks
  // around either are trimmed, and blanks alone give "". Enter on an empty field uses the current
  // value. TAVIK_DEFAULT_DOMAIN_SUFFIX replaces the appended suffix.
  const Case cases[] = {
      {"no current, empty", {"domain", ""}, "nimbase ドメイン", {"\r"}, "RESULT: []"},
      {"no current, blanks only", {"domain", ""}, "nimbase ドメイン", {"   \r"}, "RESULT: []"},
      {"current bare word", {"domain", "dev"}, "nimbase ドメイン", {"\r"}, "RESULT: [dev.nimbase.example]"},
      {"current full domain", {"domain", "a.b.com"}, "nimbase ドメイン", {"\r"}, "RESULT: [a.b.com]"},
      {"word between blanks",
       {"domain", "old"},
       "nimbase ドメイン",
       {"  foo  \r"},
       "RESULT: [foo.nimbase.example]"},
      {"dotted text", {"domain", ""}, "nimbase ドメイン", {" x.example.com \r"}, "RESULT: [x.example.com]"},
      {"suffix from the environment",
       {"domain", ""},
       "nimbase ドメイン",
       {"foo\r"},
       "RESULT: [foo.corp.test]",
       {{"TAVIK_DEFAULT_DOMAIN_SUFFIX", "corp.test"}}},
  };
  for (const auto& c : cases) runCase(c);
}

TEST(Forms, DomainQuestionShowsDescriptionAndPlaceholder) {
  // The placeholder is shown but not inserted into the field.
  Ask ask({"domain", ""});
  ask.expect("nimbase ドメイン");
  ask.expect("example または example.nimbase.example");
  EXPECT_NE(ask.screen.text().find("空欄でスキップ（後から tavik config で設定可能）"), std::string::npos)
      << ask.screen.text();
  // The placeholder is only a hint: the cursor stands right after the prompt.
  EXPECT_EQ(ask.screen.beforeCursor(), "> ");
  ask.send("\r");
  ask.finish();

  // A current value is prefilled as editable text right after the prompt. Ctrl+C then aborts with
  // status 3.
  Ask current({"domain", "mine.example.org"});
  current.expect("> mine.example.org");
  current.send(PtySession::kCtrlC);
  EXPECT_EQ(current.finish(), 3);
}

TEST(Forms, SingleChoicesOfferTheirOptionsInOrder) {
  struct Offer {
    std::vector<std::string> args;
    std::string title;
    std::vector<std::string> labels;
  };
  // Judging by these offers, a current framework is left out of its own list: with "vue" only
  // three labels remain.
  const Offer offers[] = {
      {{"framework", "vue"}, "フレームワーク", {"React", "Svelte", "Vanilla"}},
      {{"framework", ""}, "フレームワーク", {"React", "Vue", "Svelte", "Vanilla"}},
      {{"language"}, "言語", {"TypeScript", "JavaScript"}},
      {{"package-manager"}, "パッケージマネージャー", {"npm", "pnpm", "yarn", "bun"}},
      {{"zip-file"}, "デプロイするファイルを選択", {"新規ビルド"}},
      {{"zip-file", "dist/a.zip", "dist/b.zip"},
       "デプロイするファイルを選択",
       {"新規ビルド", "dist/a.zip", "dist/b.zip"}},
  };
  for (const auto& o : offers) {
    SCOPED_TRACE(o.args[0]);
    Ask ask(o.args);
    ask.expect(o.title);
    ask.expect("enter");  // the help line: the whole form is drawn
    auto lines = ask.screen.lines();
    // If no line holds the first label, first ends at lines.size() and the ASSERT below stops the
    // case before any indexing.
    size_t first = 0;
    while (first < lines.size() && lines[first].find(o.labels[0]) == std::string::npos) ++first;
    // Makes sure there is one more line after the options, so the check that no option follows can
    // index it.
    ASSERT_LT(first + o.labels.size(), lines.size()) << ask.screen.text();
    // The first option carries the cursor marker "> "; the others are indented by two spaces, in
    // the given order.
    EXPECT_EQ(lines[first], "> " + o.labels[0]);
    for (size_t i = 1; i < o.labels.size(); ++i) EXPECT_EQ(lines[first + i], "  " + o.labels[i]);
    EXPECT_EQ(lines[first + o.labels.size()].find("  "), std::string::npos);  // no further option
    // Esc abandons a single choice in the same way Ctrl+C does, with status 3.
    ask.send(kEsc);
    EXPECT_EQ(ask.finish(), 3);
    EXPECT_EQ(ask.result(), "ABORTED: ユーザーが中断しました");
  }
}

TEST(Forms, SingleChoiceKeysPickTheValue) {
  // "vue" is not listed, so Down twice from React passes Svelte and lands on Vanilla. k on npm
  // wraps to the last entry, bun. With no files, the only row is the new build, giving
  // buildNew=true and an empty path.
  const Case cases[] = {
      {"arrows",
       {"framework", "vue"},
       "フレームワーク",
       {PtySession::kDown, PtySession::kDown, "\r"},
       "RESULT: [vanilla]"},
      {"j moves down", {"framework", ""}, "フレームワーク", {"j\r"}, "RESULT: [vue]"},
      {"up from the first wraps", {"package-manager"}, "パッケージマネージャー", {"k\r"}, "RESULT: [bun]"},
      {"language down", {"language"}, "言語", {PtySession::kDown, "\r"}, "RESULT: [javascript]"},
      {"language first", {"language"}, "言語", {"\r"}, "RESULT: [typescript]"},
      {"new build", {"zip-file"}, "デプロイするファイルを選択", {"\r"}, "RESULT: path=[] buildNew=true"},
      {"a file",
       {"zip-file", "dist/a.zip", "dist/b.zip"},
       "デプロイするファイルを選択",
       {"jj\r"},
       "RESULT: path=[dist/b.zip] buildNew=false"},
  };
  for (const auto& c : cases) runCase(c);
}

TEST(Forms, MultipleChoicesRequireOneMark) {
  // Space and x toggle the row under the cursor. With both marked, a leaves none marked. Ctrl+A
  // (byte 0x01) marks all. For deploy-targets the add row comes first and the environments follow.
  // indices are zero-based environment positions, so Down, Down, Space marks B (index 1), and Up,
  // Up, Space marks the add row.
  const Case cases[] = {
      {"targets none marked: refused, then desktop",
       {"targets", "false", "false"},
       "対象画面",
       {"\r", "?入力必須です", kSpace, "\r"},
       "RESULT: desktop=true mobile=false"},
      {"targets both marked at start",
       {"targets", "true", "true"},
       "対象画面",
       {"\r"},
       "RESULT: desktop=true mobile=true"},
      {"a clears all, x marks mobile",
       {"targets", "true", "true"},
       "対象画面",
       {"a", "\r", "?入力必須です", PtySession::kDown, "x\r"},
       "RESULT: desktop=false mobile=true"},
      {"deploy: nothing marked refused; B and add",
       {"deploy-targets", "A=a.example", "B=b.example"},
       "デプロイ先を選択",
       {"\r", "?入力必須です", PtySession::kDown, PtySession::kDown, kSpace, PtySession::kUp, PtySession::kUp,
        kSpace, "\r"},
       "RESULT: indices=1 addNew=true"},
      {"deploy: ctrl+a marks all",
       {"deploy-targets", "A=a", "B=b"},
       "デプロイ先を選択",
       {"\x01\r"},
       "RESULT: indices=0,1 addNew=true"},
      // Two environments with one name: the row the user marked counts.
      {"deploy: same names keep their own rows",
       {"deploy-targets", "A=one.example", "A=two.example"},
       "デプロイ先を選択",
       {"jj ", "\r"},
       "RESULT: indices=1 addNew=false"},
  };
  for (const auto& c : cases) runCase(c);
}

// Down from the add row reaches prod, and Space marks it.
TEST(Forms, MultipleChoiceShowsMarksAndLabels) {
  Ask ask({"deploy-targets", "prod=p.example.com"});
  ask.expect("enter");
  ask.send(PtySession::kDown);
  ask.send(kSpace);
  ask.expect("[x]");
  auto text = ask.screen.text();
  EXPECT_NE(text.find("  [ ] + 新規環境を追加"), std::string::npos) << text;
  EXPECT_NE(text.find("> [x] prod (p.example.com)"), std::string::npos) << text;
  // The added option is drawn in palette colour 42.
  EXPECT_NE(ask.session.output().find("\x1b[38;5;42m+ 新規環境を追加"), std::string::npos);
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: indices=0 addNew=false");
  // The field gives way to a one-line summary.
  EXPECT_NE(ask.screen.text().find("デプロイ先を選択  prod (p.example.com)\n"), std::string::npos)
      << ask.screen.text();
  EXPECT_EQ(ask.screen.text().find("enter"), std::string::npos);
}

TEST(Forms, ConfirmButtonsAndKeys) {
  // create-dir preselects "no". Left or h selects yes, Right or l selects no, and Tab toggles. In
  // "h and l", h and then l return to no, and the final h picks yes. y and n answer at once,
  // without Enter.
  const Case cases[] = {
      {"create-dir preselects no",
       {"create-dir"},
       "プロジェクトディレクトリを作成しますか?",
       {"\r"},
       "RESULT: false"},
      {"default yes, enter", {"confirm", "続けますか?", "true"}, "続けますか?", {"\r"}, "RESULT: true"},
      {"left then enter",
       {"create-dir"},
       "プロジェクトディレクトリを作成しますか?",
       {PtySession::kLeft, "\r"},
       "RESULT: true"},
      {"right after left", {"confirm", "Q", "true"}, "Q", {PtySession::kRight, "\r"}, "RESULT: false"},
      {"tab toggles", {"confirm", "Q", "false"}, "Q", {kTab, "\r"}, "RESULT: true"},
      {"h and l", {"confirm", "Q", "false"}, "Q", {"hl", "h\r"}, "RESULT: true"},
      {"y answers at once", {"confirm", "Q", "false"}, "Q", {"y"}, "RESULT: true"},
      {"n answers at once", {"confirm", "Q", "true"}, "Q", {"n"}, "RESULT: false"},
      {"ctrl+c", {"confirm", "Q", "true"}, "Q", {PtySession::kCtrlC}, "ABORTED: ユーザーが中断しました"},
  };
  for (const auto& c : cases) runCase(c);
}

// With NO_COLOR the selected button is shown by square brackets instead of colour.
TEST(Forms, ConfirmDrawsBothButtonsWithoutColour) {
  Ask ask({"create-dir"}, {{"NO_COLOR", "1"}});
  ask.expect("ctrl+c");
  EXPECT_NE(ask.screen.text().find("  はい    [ いいえ ]"), std::string::npos) << ask.screen.text();
  ask.send(PtySession::kLeft);
  ask.expect("[ はい ]");
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  // No colour or bold sequences at all.
  EXPECT_FALSE(std::regex_search(ask.session.output(), std::regex("\x1b\\[[0-9;]*m")))
      << ask.session.output();
}

TEST(Forms, TextEditingWithWideCharacters) {
  Ask ask({"project-name", "x"});
  ask.expect("プロジェクト名");
  ask.send("日本語");
  ask.expect("日本語");
  // Each of the three characters takes two columns after the "> " prompt.
  EXPECT_EQ(ask.screen.beforeCursor(), "> 日本語");
  // 2 prompt columns plus 3 characters of 2 columns each gives 8.
  EXPECT_EQ(ask.screen.cursorCol(), 8);
  ask.send(PtySession::kLeft);
  ask.send("X");
  ask.expect("X");
  EXPECT_EQ(ask.screen.beforeCursor(), "> 日本X");
  // Left moves back over 語 and X is inserted before it: 2 + 2 + 2 + 1 = 7.
  EXPECT_EQ(ask.screen.cursorCol(), 7);
  ask.send(kHome);
  ask.send(kDelete);  // removes 日
  ask.send(kEnd);
  // Backspace at the end removes the last character, leaving 本Xé once é is added.
  ask.send(PtySession::kBackspace);  // removes 語
  ask.send("é");
  ask.expect("é");
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: [本Xé]");
  EXPECT_NE(ask.screen.text().find("プロジェクト名  本Xé\n"), std::string::npos) << ask.screen.text();
}

TEST(Forms, PrefilledTextAndPaste) {
  Ask ask({"text", "hello"});
  ask.expect("> hello");
  EXPECT_EQ(ask.screen.beforeCursor(), "> hello");  // cursor after the value
  ask.send(kHome);
  // The bracketed-paste markers wrap the text. It is inserted at the cursor, so after Home it goes
  // in front of "hello", and the newline inside it neither submits nor stays.
  ask.send("\x1b[200~貼り\n付け\x1b[201~");  // line breaks are dropped
  // 0x7f deletes the character before the cursor, which after moving right is "h".
  ask.send("\x1b[C\x7f");                    // right over "h", then delete it
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: [貼り付けello]");
}

TEST(Forms, MaskedInputNeverShowsTheText) {
  Ask ask({"password"});
  ask.expect("nimbase パスワード");
  ask.send("\r");
  ask.expect("入力必須です");
  ask.send("pä日s");
  // One star per character, not per byte: p, ä, 日 and s give four stars, although they take seven
  // bytes.
  ask.expect("****");
  EXPECT_EQ(ask.screen.beforeCursor(), "> ****");
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: [pä日s]");
  // Only the raw output before the RESULT line is checked, so none of the masked text ever reached
  // the terminal. Single ASCII letters are not searched for because they occur elsewhere.
  std::string beforeResult = ask.session.output().substr(0, ask.session.output().find("RESULT"));
  EXPECT_EQ(beforeResult.find("pä"), std::string::npos);
  EXPECT_EQ(beforeResult.find("日"), std::string::npos);
}

TEST(Forms, ValidationMessageFollowsTheAnswer) {
  Ask ask({"username"});
  ask.expect("nimbase ユーザー名");
  ask.send("\r");
  ask.expect("* 入力必須です");
  // The message goes away as soon as the field is non-empty and comes back once it is empty again,
  // with no Enter in between.
  ask.send("a");
  ask.expect("> a");
  EXPECT_EQ(ask.screen.text().find("入力必須です"), std::string::npos) << ask.screen.text();
  ask.send(PtySession::kBackspace);
  ask.expect("入力必須です");
  ask.send(PtySession::kCtrlC);
  EXPECT_EQ(ask.finish(), 3);
}

TEST(Forms, ProdEnvironmentAsksFourQuestions) {
  Ask ask({"prod-env"});
  ask.expect("本番環境名");
  ask.expect("例: production");
  // The name takes its default "production" on Enter. Unlike the standalone domain question, the
  // domain here is required and blanks alone are refused.
  ask.send("\r");
  ask.expect("例: example または example.nimbase.example");
  ask.send("\r");
  ask.expect("入力必須です");
  ask.send("   \r");  // blanks alone are no domain
  ask.expect("入力必須です");
  // 0x15 is Ctrl+U, which clears the field. The remaining blanks around myco are trimmed before
  // the suffix is added.
  ask.send("\x15  myco  \r");  // ctrl+u clears the blanks first
  ask.expect("nimbase ユーザー名");
  ask.send("\r");
  ask.expect("入力必須です");
  // Typed ahead in one go: the rest belongs to the password question.
  ask.send(" user \rsecret\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: [production] [myco.nimbase.example] [ user ] [secret]");
  auto text = ask.screen.text();
  // The summary pads titles to one column. The domain is shown as typed, not with its suffix, and
  // the password as one star per character.
  EXPECT_NE(text.find("本番環境名  production\nnimbase ドメイン    myco\nnimbase ユーザー名   user\nnimbase "
                      "パスワード  ******\n"),
            std::string::npos)
      << text;

  Ask dotted({"prod-env"});
  dotted.expect("本番環境名");
  dotted.send("staging\r");
  dotted.expect("nimbase ドメイン");
  dotted.send(" x.corp.example \r");
  dotted.expect("nimbase ユーザー名");
  dotted.send("u\r");
  dotted.expect("nimbase パスワード");
  dotted.send(PtySession::kCtrlC);
  EXPECT_EQ(dotted.finish(), 3);
  EXPECT_EQ(dotted.result(), "ABORTED: ユーザーが中断しました");
}

TEST(Forms, TerminalIsRestoredAfterSubmitAndAbort) {
  struct Ending {
    std::string name;
    std::vector<std::string> args;
    std::string keys;
    int status;
  };
  const Ending endings[] = {
      {"submit text", {"username"}, "u\r", 0},
      {"ctrl+c in text", {"username"}, PtySession::kCtrlC, 3},
      {"ctrl+c in masked", {"password"}, PtySession::kCtrlC, 3},
      {"esc in single choice", {"language"}, kEsc, 3},
      {"ctrl+c in multiple choice", {"targets", "false", "false"}, PtySession::kCtrlC, 3},
      {"submit confirm", {"create-dir"}, "\r", 0},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    Ask ask(e.args);
    ask.expect("ctrl+c");  // the help line: the form is up
    Modes original = reportedModes(ask.session.output());
    // The tool reports the modes before it changes them, and they must be canonical. The form then
    // clears ICANON, ECHO and ISIG, so Ctrl+C arrives as a byte rather than SIGINT.
    ASSERT_NE(original.lflag & ICANON, 0u);
    Modes during = slaveModes(ask.session.masterFd());
    EXPECT_EQ(during.lflag & (ICANON | ECHO | ISIG), 0u);
    ask.send(e.keys);
    EXPECT_EQ(ask.finish(), e.status);
    // After every ending, including aborts, the terminal's modes equal the reported originals.
    EXPECT_EQ(slaveModes(ask.session.masterFd()), original);
    if (e.status == 3) {
      // An aborted form is wiped from the screen.
      EXPECT_EQ(ask.screen.text().find("ctrl+c"), std::string::npos) << ask.screen.text();
    }
  }
}

TEST(Forms, TerminalIsRestoredWhenTheProcessIsKilled) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    Ask ask({"project-name", "x"});
    ask.expect("ctrl+c");
    Modes original = reportedModes(ask.session.output());
    ask.send("abc");
    ask.expect("abc");
    // Each signal arrives while the tool is in its raw mode, with text already typed.
    ask.session.signal(sig);
    int status = ask.finish();
    EXPECT_EQ(slaveModes(ask.session.masterFd()), original);
    if (sig == SIGSEGV) {
      // The crash goes on to the handler that was there before (a
      // sanitizer's, in sanitizer builds), which ends the process.
      EXPECT_NE(status, 0);
    } else {
      // Apart from SIGSEGV, the run must end with status 128 plus the signal number and print no
      // result line.
      EXPECT_EQ(status, 128 + sig);
      EXPECT_EQ(ask.result(), "");
    }
  }
}

TEST(Forms, ResizeRedrawsInPlace) {
  // The 70-character default is far wider than the 30 columns used after the resize.
  Ask ask({"description-en", std::string(70, 'p')}, {}, 24, 100);
  ask.expect("ctrl+c");
  ask.send("日本語のテキスト");
  ask.expect("テキスト");
  // settle and the recorded size make the search below see only bytes written after the resize.
  ask.settle();
  size_t resizedAt = ask.session.output().size();
  ask.session.resize(24, 30);
  // The emulator is resized too, so it lays out the redraw at the new width.
  ask.screen.resize(24, 30);
  // The form redraws for the new width on its own, before any key.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // The cursor-show sequence is taken as the end of the redraw. The wait gives up after 10
  // seconds, and the checks that follow then fail.
  while (ask.session.output().find("\x1b[?25h", resizedAt) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    ask.session.pump();
  }
  ask.sync();
  EXPECT_EQ(ask.screen.text().find("ctrl+c"), std::string::npos) << ask.screen.text();
  ask.send("!");
  ask.expect("!");
  ask.settle();
  // One form on screen, every line within the new width.
  auto lines = ask.screen.lines();
  int titles = 0;
  for (const auto& l : lines) {
    if (l.find("プラグインの説明") != std::string::npos) ++titles;
  }
  // A single title line means the old wide form left no copy behind.
  EXPECT_EQ(titles, 1) << ask.screen.text();
  for (const auto& l : lines) EXPECT_LT(textWidthOfLine(l), 30) << l;
  EXPECT_EQ(ask.screen.beforeCursor(), "> 日本語のテキスト!");
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: [日本語のテキスト!]");
}

TEST(Forms, LongTextScrollsSideways) {
  Ask ask({"username"}, {}, 24, 20);
  ask.expect("left/right");
  // 15 kana of 2 columns each make 30 columns. The field shows the end, with the cursor at column
  // 19 or before.
  ask.send("あいうえおかきくけこさしすせそ");  // 30 columns in a 20-column terminal
  ask.expect("そ");
  EXPECT_LE(ask.screen.cursorCol(), 19);
  std::string before = ask.screen.beforeCursor();
  EXPECT_EQ(before.substr(before.size() - std::string("せそ").size()), "せそ");
  EXPECT_EQ(before.find("あ"), std::string::npos) << before;  // the start scrolled out of view
  // Home scrolls the view back to the start, so the caret lands right after the prompt.
  ask.send(kHome);
  ask.send("^");
  ask.expect("^");
  EXPECT_EQ(ask.screen.beforeCursor(), "> ^");
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: [^あいうえおかきくけこさしすせそ]");
}

TEST(Forms, QuestionWithoutTerminalFailsAtOnce) {
  // Standard input from /dev/null on an otherwise interactive terminal.
  auto start = std::chrono::steady_clock::now();
  PtyOptions o;
  // sh exec replaces the shell with the tool, so only standard input is redirected and standard
  // output stays on the pseudo-terminal. The tool must end with status 4, within one second,
  // before drawing anything.
  PtySession s("/bin/sh", {"-c", std::string("exec '") + ASK_TOOL_BINARY + "' username < /dev/null"}, o);
  EXPECT_EQ(s.wait(), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_NE(s.plainOutput().find("NOTATTY: 対話形式の質問には端末が必要です（標準入力が端末ではありません）"),
            std::string::npos)
      << s.plainOutput();
  EXPECT_EQ(s.plainOutput().find("nimbase ユーザー名"), std::string::npos);

  // No terminal at all, input piped in: nothing is read as keystrokes.
  for (const char* question : {"username", "language", "targets", "create-dir"}) {
    // Here neither stream is a terminal, so the piped "typed" is never taken as an answer, for any
    // kind of question.
    auto r = runProgram(ASK_TOOL_BINARY, {question}, RunOptions{{}, {}, {}, "typed\r\n"});
    EXPECT_EQ(r.status, 4) << question;
    EXPECT_EQ(r.out,
              "NOTATTY: "
              "対話形式の質問には端末が必要です（標準入力と標準出力が端末ではありません）。端末から実行してく"
              "ださい\n");
  }
}

}  // namespace
}  // namespace tavik::test

namespace tavik::test {
namespace {

TEST(Forms, LongListScrollsWithinTheTerminal) {
  std::vector<std::string> args{"zip-file"};
  // 30 files plus the new-build row make 31 rows, more than a 10-row terminal can hold.
  for (int i = 1; i <= 30; ++i) args.push_back("dist/p-" + std::to_string(i) + ".zip");
  Ask ask(args, {}, 10, 60);
  ask.expect("(1/31)");
  // G jumps to the last row. The title stays visible while the first row, the new build, scrolls
  // out of view.
  ask.send("G");
  ask.expect("(31/31)");
  auto text = ask.screen.text();
  EXPECT_NE(text.find("> dist/p-30.zip"), std::string::npos) << text;
  EXPECT_NE(text.find("デプロイするファイルを選択"), std::string::npos) << text;  // the title stays in view
  EXPECT_EQ(text.find("新規ビルド"), std::string::npos) << text;
  ask.send("\r");
  EXPECT_EQ(ask.finish(), 0);
  EXPECT_EQ(ask.result(), "RESULT: path=[dist/p-30.zip] buildNew=false");
}

}  // namespace
}  // namespace tavik::test
