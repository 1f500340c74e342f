#include "text/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvar::text {
namespace {

TEST(TerminalSafe, ShowsControlsInOneVisibleForm) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {std::string("\0", 1), "^@"},
      {"\x01", "^A"},
      {"a\tb", "a^Ib"},
      {"test\nINJECT", "test^JINJECT"},
      {"\r", "^M"},
      {"\x1b", "^["},
      {"\x1f", "^_"},
      {"\x7f", "^?"},
      // A title that would erase its line and paint a fake green result.
      {"fix\x1b[2K\x1b[1A\x1b[32mAll checks passed\x1b[0m",
       "fix^[[2K^[[1A^[[32mAll checks passed^[[0m"},
      // OSC 52 (clipboard) and OSC 0 (window title), ended by BEL.
      {"\x1b]52;c;ZXZpbA==\a", "^[]52;c;ZXZpbA==^G"},
      {"\x1b]0;owned\a", "^[]0;owned^G"},
      // C1: CSI, OSC, ST and NEL as UTF-8 characters.
      {"\xC2\x9B"
       "2J",
       "\\u009b2J"},
      {"\xC2\x9D"
       "0;t\xC2\x9C",
       "\\u009d0;t\\u009c"},
      {"\xC2\x80\xC2\x85\xC2\x9F", "\\u0080\\u0085\\u009f"},
      // Bidirectional embeddings, overrides and isolates.
      {"abc\xE2\x80\xAE"
       "fed",
       "abc\\u202efed"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
      // Invalid UTF-8: each byte on its own, a raw C1 byte among them.
      {"\xFF", "\\xff"},
      {"a\x9b"
       "b",
       "a\\x9bb"},
      {"\xC3", "\\xc3"},
      {"\xE2\x80", "\\xe2\\x80"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalSafe(c.text), c.shown) << c.shown;
    // What is shown holds nothing to escape: a second pass changes nothing.
    EXPECT_EQ(terminalSafe(c.shown), c.shown) << c.shown;
  }
}

TEST(TerminalSafe, LeavesPrintableTextByteForByte) {
  const std::string texts[] = {
      "",
      "Fix the build",
      "feat/very-long-branch",
      "caf\xC3\xA9 e\xCC\x81",                              // é, e + combining acute
      "\xF0\x9F\x9A\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",  // emoji, with a skin tone
      "\xE6\x9E\x84\xE5\xBB\xBA\xE5\xA4\xB1\xE8\xB4\xA5",   // CJK
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",                   // Hebrew, right to left by itself
      "a\xE2\x80\x8D"
      "b\xE2\x80\x8E",                     // ZWJ and LRM stay
      "\xC2\xA0\xE2\x80\xA6\xE2\x86\x92",  // NBSP, …, →
      "^[ \\x1b \\u009b",                  // text that looks like a form
  };
  for (const std::string& t : texts)
    EXPECT_EQ(terminalSafe(t), t);
}

TEST(TerminalSafe, CutsWholeCharactersAndWholeForms) {
  const std::string e = "\xE2\x80\xA6";
  struct Case {
    std::string text;
    size_t max;
    std::string shown;
  };
  const Case cases[] = {
      {"abcdefghijklmn", 14, "abcdefghijklmn"},
      {"abcdefghijklmno", 14, "abcdefghijklm" + e},
      // Eight two-byte characters: six whole ones fit the 13 bytes.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 14,
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + e},
      // Counted on what is shown: ESC takes two bytes, and is never split.
      {"abcdefghijkl\x1b[", 14, "abcdefghijkl" + e},
      {"abcdefghijk\x1b[", 14, "abcdefghijk^[["},
      {"a\xC2\x9B"
       "bcdefghijklm",
       14, "a\\u009bbcdefg" + e},
      {"\x1b", 1, e},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminalSafeCut(c.text, c.max), c.shown) << c.shown;
}

TEST(TerminalSafeLines, KeepsLineBreaksAndTabsOnly) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"404 page not found\n", "404 page not found\n"},
      {"a\tb\n\nc", "a\tb\n\nc"},
      // An ingress's page, its lines ended by CR LF.
      {"<html>\r\n<head>\r\n", "<html>\r\n<head>\r\n"},
      // A lone CR would write over the start of the line; CR CR LF has one.
      {"Error\rall good", "Error^Mall good"},
      {"a\r", "a^M"},
      {"a\r\r\n", "a^M\r\n"},
      {"\n\r", "\n^M"},
      // Every other control, bidirectional control and bad byte as terminalSafe shows it.
      {"\x1b]0;owned\x07\x1b[2J", "^[]0;owned^G^[[2J"},
      {"\x0b\x0c\x7f", "^K^L^?"},
      {"\xC2\x85 \xC2\x9B", "\\u0085 \\u009b"},
      {"abc\xE2\x80\xAE"
       "fed\n",
       "abc\\u202efed\n"},
      {"\xFF\xFE\n", "\\xff\\xfe\n"},
      {"caf\xC3\xA9\n", "caf\xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalSafeLines(c.text), c.shown) << c.shown;
    EXPECT_EQ(terminalSafeLines(c.shown), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace tolvar::text
