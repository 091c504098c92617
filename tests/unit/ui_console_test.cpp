// Console lines, the banner, the quiet switch and quiet program runs.
#include <gtest/gtest.h>

#include "ui/banner_art.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::ui {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Sets the quiet switch for one scope and always sets it back to off on destruction, so a failing
// expectation cannot leave later tests quiet.
struct Quiet {
  explicit Quiet(bool q) { setQuiet(q); }
  ~Quiet() { setQuiet(false); }
};

// Prints one line of each kind and returns only what reached standard output; under quiet just the
// error and warning lines are left.
std::string printAll() {
  CaptureStdout();
  success("s");
  error("e");
  warn("w");
  info("i");
  title("t");
  return GetCapturedStdout();
}

TEST(Console, SymbolsAndQuietSwitch) {
  // Colour off, so the expected text holds only symbols and messages, no escape sequences.
  setColorLevel(ColorLevel::kNone);
  EXPECT_EQ(printAll(), "✓ s\n✗ e\n⚠ w\n→ i\nt\n");
  Quiet q(true);
  EXPECT_EQ(printAll(), "✗ e\n⚠ w\n");
  CaptureStdout();
  // Still inside the scope of q, so the banner must be silenced by quiet as well.
  banner();
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(Console, PaletteColoursLoweredToTheTerminal) {
  // At 256 colours styles come out as 38;5;N sequences, and the title puts bold (1m) before its
  // colour.
  setColorLevel(ColorLevel::kPalette256);
  CaptureStdout();
  success("ok");
  title("見出し");
  EXPECT_EQ(GetCapturedStdout(), "\x1b[38;5;42m✓\x1b[0m ok\n\x1b[1m\x1b[38;5;39m見出し\x1b[0m\n");
  EXPECT_EQ(basic(Basic::kCyan, "x"), "\x1b[36mx\x1b[0m");
  // At 16 colours a palette index is lowered to a basic code, so the error style becomes 91.
  setColorLevel(ColorLevel::kBasic16);
  std::string red = render(kErrorStyle, "x");
  EXPECT_EQ(red, "\x1b[91mx\x1b[0m");  // 196 is bright red
  // With no colour both render and basic return the text unchanged.
  setColorLevel(ColorLevel::kNone);
  EXPECT_EQ(render(kErrorStyle, "x"), "x");
  EXPECT_EQ(basic(Basic::kRed, "x"), "x");
}

// Display width of UTF-8 text made of ASCII, box-drawing and block characters.
size_t columns(const std::string& s) {
  size_t n = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a character counts once
  // whatever its length; this is display width only for narrow characters.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Console, BannerLayout) {
  setColorLevel(ColorLevel::kNone);
  // Every art row is 46 columns wide, so the taglines appended to rows 4 to 6 line up.
  for (const char* line : kBannerArt) EXPECT_EQ(columns(line), 46u) << line;
  CaptureStdout();
  banner();
  std::string out = GetCapturedStdout();
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline is dropped, so the count below also requires the output to end
  // with a newline.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(out.substr(start, nl - start));
  }
  // A blank line, six art rows, then a blank line.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines.front(), "");
  EXPECT_EQ(lines.back(), "");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i], kBannerArt[i - 1]);
  EXPECT_EQ(lines[4], std::string(kBannerArt[3]) + "  :: nimbase plugin devtool");
  EXPECT_EQ(lines[5], std::string(kBannerArt[4]) + "  :: adaptive setup engine");
  EXPECT_EQ(lines[6], std::string(kBannerArt[5]) + "  :: ready.");

  setColorLevel(ColorLevel::kTrueColor);
  CaptureStdout();
  banner();
  out = GetCapturedStdout();
  EXPECT_NE(out.find("\x1b[38;2;255;213;79m"), std::string::npos);  // #FFD54F on line 1
  EXPECT_NE(out.find("\x1b[38;2;255;143;0m"), std::string::npos);   // #FF8F00 on line 6
  // Colour level is global state; reset it so later tests see plain text.
  setColorLevel(ColorLevel::kNone);
}

TEST(RunCommandQuiet, SuccessLeavesNoTrace) {
  setColorLevel(ColorLevel::kNone);
  CaptureStdout();
  CaptureStderr();
  // A succeeding command's output on both streams is swallowed, not passed through.
  auto st = runCommandQuiet("sh", {"-c", "echo out; echo err >&2"}, "");
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(st);
}

TEST(RunCommandQuiet, FailureShowsStderrThenStdout) {
  // Both quiet settings must show a failure's output the same way.
  for (bool q : {false, true}) {
    Quiet quiet(q);
    CaptureStdout();
    CaptureStderr();
    auto st =
        runCommandWithSpinner("インストール中", "sh", {"-c", "echo to-out; echo to-err >&2; exit 1"}, "");
    // On failure the captured standard error is replayed first, then the captured standard output,
    // both on standard error.
    EXPECT_EQ(GetCapturedStderr(), "to-err\nto-out\n");
    EXPECT_EQ(GetCapturedStdout(), "");  // no terminal: no spinner, no title
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "exit status 1");
  }
}

TEST(RunCommandQuiet, MissingProgramFailsAtOnceAndSilently) {
  CaptureStderr();
  // A program missing from the path fails before anything runs and prints nothing.
  auto st = runCommandQuiet("tavik-no-such-program", {}, "");
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("not found"), std::string::npos);
}

TEST(Spinner, ReturnsTheWorksResult) {
  // The work's status comes back unchanged, both on success and on failure.
  auto ok = withSpinner("t", [] { return sys::Status{}; });
  EXPECT_TRUE(ok);
  auto bad = withSpinner("t", [] { return sys::Status(sys::fail("boom")); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "boom");
  // A value comes back as the work returned it, from the worker thread.
  auto value = withSpinner("t", [] { return sys::Result<std::string>(std::string(100000, 'x')); });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, std::string(100000, 'x'));
}

}  // namespace
}  // namespace tavik::ui
