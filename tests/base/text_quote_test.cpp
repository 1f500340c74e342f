/*
 * Pins the exact text that quote, quoteChar and quoteWordList produce, and the character classes
 * and lower-casing from text/unicode.h. The quoting tests each walk a table of inputs and expected
 * results, so a new case is one more row. No state is shared between the tests, so they can run in
 * any order.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

#include "text/unicode.h"

namespace tolvar::text {
namespace {

// Holds std::string rather than C pointers so that a row can carry a NUL byte, given an explicit
// length as in the \x00 row below.
struct Case {
  std::string in;
  std::string out;
};

TEST(Quote, EscapesLikeGo) {
  const Case cases[] = {
      {"", R"("")"},
      {"feat/foo", R"("feat/foo")"},
      {"a\"b\\c'd", R"("a\"b\\c'd")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80\""},
      {"e\xCC\x81", "\"e\xCC\x81\""},           // a combining mark is printable
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},     // U+FFFD as such is printable
      {"\xC2\x85", R"("\u0085")"},              // C1 control
      {"\xC2\xA0", R"("\u00a0")"},              // no-break space: only U+0020 is printable
      {"\xC2\xAD", R"("\u00ad")"},              // soft hyphen (format)
      {"\xE2\x80\x8B", R"("\u200b")"},          // zero-width space
      {"\xE2\x80\xA8", R"("\u2028")"},          // line separator
      {"\xEF\xBB\xBF", R"("\ufeff")"},          // byte order mark
      {"\xEE\x80\x80", R"("\ue000")"},          // private use
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},  // unassigned
      {"\xFF", R"("\xff")"},
      {"\xC3(", R"("\xc3(")"},                // truncated sequence
      {"\xC0\xAF", R"("\xc0\xaf")"},          // overlong
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"\xE2\x82", R"("\xe2\x82")"},          // cut three-byte sequence
  };
  for (const Case& c : cases)
    EXPECT_EQ(quote(c.in), c.out) << c.in;
}

// The delimiter decides which quote mark needs a backslash: here ' is escaped and " is not, the
// reverse of quote.
TEST(Quote, OneCharacterInSingleQuotes) {
  const Case cases[] = {
      {"p", "'p'"},
      {"\xC3\xA9", "'\xC3\xA9'"},
      {"'", R"('\'')"},
      {"\"", R"('"')"},
      {"\\", R"('\\')"},
      {"=", "'='"},
      {"\n", R"('\n')"},
      {"\x01", R"('\x01')"},
      {"\x7f", R"('\x7f')"},
      {"\xC2\xA0", R"('\u00a0')"},
      {"\xF3\xA0\x80\x81", R"('\U000e0001')"},
      {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80'"},
      {"\xFF", R"('\xff')"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quoteChar(c.in), c.out) << c.in;
}

// The form is chosen word by word, so one list can mix both. A backquote, a control other than
// tab, or invalid UTF-8 forces double quotes; U+00A0 and U+FEFF stay raw here although quote
// escapes them.
TEST(Quote, WordListsBackquoteWhatTheyCan) {
  struct ListCase {
    std::vector<std::string> words;
    std::string out;
  };
  const ListCase cases[] = {
      {{}, "[]"},
      {{""}, "[``]"},
      {{"nothing"}, "[`nothing`]"},
      {{"a", "b c", "\"q\"", "back\\slash"}, "[`a` `b c` `\"q\"` `back\\slash`]"},
      {{"tab\there"}, "[`tab\there`]"},
      {{"caf\xC3\xA9", "\xC2\xA0", "\xEF\xBB\xBF"}, "[`caf\xC3\xA9` `\xC2\xA0` `\xEF\xBB\xBF`]"},
      {{"a`b"}, R"(["a`b"])"},
      {{"nl\n"}, R"(["nl\n"])"},
      {{std::string("\x00", 1)}, R"(["\x00"])"},
      {{"\x1f", "\x7f"}, R"(["\x1f" "\x7f"])"},
      {{"\xC2\x80", "\xC2\x9F"}, R"(["\u0080" "\u009f"])"},
      {{"\xFF", "ok"}, "[\"\\xff\" `ok`]"},
  };
  for (const ListCase& c : cases)
    EXPECT_EQ(quoteWordList(c.words), c.out);
}

TEST(Unicode, PrintableClassesAndSimpleLowerCase) {
  EXPECT_TRUE(isPrintable(U' '));
  EXPECT_TRUE(isPrintable(U'~'));
  EXPECT_FALSE(isPrintable(0x7F));
  EXPECT_FALSE(isPrintable(0x9F));
  EXPECT_TRUE(isPrintable(U'\u00A1'));
  EXPECT_TRUE(isPrintable(U'\u0301'));      // mark
  EXPECT_TRUE(isPrintable(U'\u0661'));      // Arabic-Indic digit
  EXPECT_TRUE(isPrintable(U'\U0001F600'));  // symbol
  EXPECT_FALSE(isPrintable(U'\u3000'));     // ideographic space
  EXPECT_FALSE(isPrintable(U'\U0010FFFF'));

  EXPECT_EQ(toLower(U'A'), U'a');
  EXPECT_EQ(toLower(U'z'), U'z');
  EXPECT_EQ(toLower(U'\u00C9'), U'\u00E9');
  // One code point maps to one: the full Unicode mapping would add a combining dot, U+0307, after
  // the i.
  EXPECT_EQ(toLower(U'\u0130'), U'i');  // dotted capital I: simple mapping
  EXPECT_EQ(toLower(U'\u212A'), U'k');  // Kelvin sign
  EXPECT_EQ(toLower(U'\u03A3'), U'\u03C3');
  EXPECT_EQ(toLower(U'\U00010400'), U'\U00010428');  // Deseret
  EXPECT_EQ(toLower(U'\u00DF'), U'\u00DF');

  // Being a space is independent of being printable: U+0085 is a C1 control, yet counts as a
  // space.
  EXPECT_TRUE(isSpace(U'\u0085'));
  EXPECT_TRUE(isSpace(U'\u2009'));
  EXPECT_FALSE(isSpace(U'\u200B'));
  EXPECT_FALSE(isSpace(U'x'));
}

}  // namespace
}  // namespace tolvar::text
