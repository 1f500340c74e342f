/*
 * Checks counting, padding and an encode-then-decode round trip for UTF-8 text, including
 * malformed input.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace tolvar::text {
namespace {

TEST(Utf8, CountsCodePointsAndEachInvalidByteOnce) {
  struct Case {
    std::string text;
    size_t count;
  };
  // The last row adds up as five ASCII characters, two whole é and one stray lead byte: 8.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"h\xC3\xA9llo", 5},               // é
      {"\xE2\x80\xA6", 1},               // …
      {"\xF0\x9F\x98\x80", 1},           // emoji
      {"\xFF\xFE", 2},                   // never valid
      {"\xC3", 1},                       // truncated
      {"\xE2\x80", 2},                   // truncated three-byte: two invalid bytes
      {"\xC0\xAF", 2},                   // overlong "/"
      {"\xED\xA0\x80", 3},               // surrogate
      {"\xF4\x90\x80\x80", 4},           // above U+10FFFF
      {"feat/\xC3\xA9\xC3\xA9\xC3", 8},  // cut inside a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codePointCount(c.text), c.count) << c.text;
  }
}

// The width is in code points, not bytes: é takes two bytes but counts as one, so width 3 adds two
// spaces.
TEST(Utf8, PadsByCodePointsAndNeverCuts) {
  EXPECT_EQ(padRight("ab", 4), "ab  ");
  EXPECT_EQ(padRight("\xC3\xA9", 3), "\xC3\xA9  ");
  EXPECT_EQ(padRight("abcdef", 4), "abcdef");
  EXPECT_EQ(padRight("", 2), "  ");
}

TEST(Utf8, DecodesAndEncodesRoundTrip) {
  // Covers each encoded length from one to four bytes, and the highest code point.
  for (char32_t r : {U'a', U'\u00e9', U'\u2026', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    appendRune(s, r);
    const Decoded d = decodeRune(s);
    EXPECT_EQ(d.rune, r);
    EXPECT_EQ(d.size, s.size());
  }
}

}  // namespace
}  // namespace tolvar::text
