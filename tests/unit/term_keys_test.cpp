/*
 * Checks terminal text width and key decoding. textWidth counts display columns: wide CJK
 * characters and emoji count two, while combining marks and escape sequences count zero.
 * truncateToWidth cuts on whole characters and keeps style resets. KeyDecoder buffers partial
 * input across feed calls and emits keys only once a sequence is complete. flush releases a
 * pending lone escape.
 */
#include <gtest/gtest.h>

#include "term/keys.hpp"
#include "term/width.hpp"

namespace tavik::term {
namespace {

// Keeps only the codes, so a whole key list compares in one assertion.
std::vector<KeyCode> codes(const std::vector<Key>& keys) {
  std::vector<KeyCode> out;
  for (const auto& k : keys) out.push_back(k.code);
  return out;
}

TEST(TermWidth, WideNarrowAndZeroWidth) {
  const std::pair<std::string, int> cases[] = {
      {"abc", 3},       {"日本語", 6},
      {"ｱｲｳ", 3},  // half-width katakana
      {"ＡＢ", 4},      {"한국", 4},
      {"e\xCC\x81", 1},  // e + combining acute
      {"😀", 2},         {"\x1b[38;5;42mok\x1b[0m", 2},
      {"", 0},
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(textWidth(text), width) << text;
}

TEST(TermWidth, TruncateKeepsWholeCharactersAndClosesStyles) {
  // Width 5 cannot fit a third two-column character, so 日本 at 4 columns is kept instead of
  // splitting 語.
  EXPECT_EQ(truncateToWidth("日本語", 5), "日本");
  EXPECT_EQ(truncateToWidth("abc", 10), "abc");
  EXPECT_EQ(truncateToWidth("\x1b[1mtitle\x1b[0m", 3), "\x1b[1mtit\x1b[0m");
  // The style is already closed before c, so no extra reset is added after the cut.
  EXPECT_EQ(truncateToWidth("\x1b[1mab\x1b[0mcd", 3), "\x1b[1mab\x1b[0mc");
}

TEST(TermKeys, SequencesSplitAcrossReads) {
  KeyDecoder d;
  // An arrow key cut after the escape byte, a Japanese character cut in the
  // middle, and a paste whose end marker arrives in pieces.
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_EQ(codes(d.feed("[A")), std::vector<KeyCode>{KeyCode::kUp});
  EXPECT_TRUE(d.feed("\xE6\x97").empty());
  auto rune = d.feed("\xA5");
  ASSERT_EQ(rune.size(), 1u);
  EXPECT_EQ(rune[0].text, U"日");
  EXPECT_TRUE(d.feed("\x1b[200~ab").empty());
  // The end marker is cut after \x1b[20, so nothing is emitted until 1~ completes it. Enter then
  // follows as its own key.
  EXPECT_TRUE(d.feed("c\x1b[20").empty());
  auto paste = d.feed("1~\r");
  ASSERT_EQ(paste.size(), 2u);
  EXPECT_EQ(paste[0].code, KeyCode::kPaste);
  EXPECT_EQ(paste[0].text, U"abc");
  EXPECT_EQ(paste[1].code, KeyCode::kEnter);
}

TEST(TermKeys, LoneEscapeIsTheEscapeKeyOnlyAfterAPause) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.hasPending());
  EXPECT_EQ(codes(d.flush()), std::vector<KeyCode>{KeyCode::kEscape});
  EXPECT_EQ(codes(d.feed("\x03\x7f\x1b[3~\x1b[H\x1b[F\x1bOB\t\x1b[Z")),
            (std::vector<KeyCode>{KeyCode::kCtrlC, KeyCode::kBackspace, KeyCode::kDelete, KeyCode::kHome,
                                  KeyCode::kEnd, KeyCode::kDown, KeyCode::kTab, KeyCode::kShiftTab}));
}

}  // namespace
}  // namespace tavik::term
