/*
 * Pins parseInt and parseBool to exact values and exact error texts, worded as Go's strconv words
 * them. Each test runs a table of words through one parser. The parseInt loops assert on ok()
 * first, so that the value is read only on success and the error only on failure.
 */
#include "values.h"

#include <gtest/gtest.h>

#include <limits>

namespace cli {
namespace {

// A prefix picks the base, and a bare leading 0 means octal: 010 is 1*8 + 0 = 8. An underscore may
// stand between digits or right after the prefix, so 0_10 is octal 10, again 8. The lowest value
// fits only with its sign, since its magnitude is one above the highest.
TEST(ParseInt, AcceptsGoIntegerLiterals) {
  struct Case {
    std::string text;
    int64_t value;
  };
  const Case cases[] = {
      {"0", 0},
      {"00", 0},
      {"42", 42},
      {"+42", 42},
      {"-5", -5},
      {"010", 8},
      {"0x10", 16},
      {"0X1f", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"0b11", 3},
      {"0B11", 3},
      {"-0x10", -16},
      {"1_000", 1000},
      {"1_000_000", 1000000},
      {"0x_10", 16},
      {"0x1_F", 31},
      {"0_10", 8},
      {"-0b_1", -1},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"0x7fffffffffffffff", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-0x8000000000000000", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    tolvar::Result<int64_t> n = parseInt(c.text);
    ASSERT_TRUE(n.ok()) << c.text << ": " << n.error().message;
    EXPECT_EQ(*n, c.value) << c.text;
  }
}

TEST(ParseInt, RejectsWithGoReasons) {
  // The word is passed in already quoted because the message shows it escaped: the single byte FF
  // is expected as the four characters \xff.
  auto syntax = [](const std::string& quoted) {
    return "strconv.ParseInt: parsing " + quoted + ": invalid syntax";
  };
  auto range = [](const std::string& quoted) {
    return "strconv.ParseInt: parsing " + quoted + ": value out of range";
  };
  struct Case {
    std::string text;
    std::string reason;
  };
  // A lone sign or prefix has no digits, and 08 holds a digit outside base 8. The range rows begin
  // one past each int64 limit.
  const Case cases[] = {
      {"", syntax(R"("")")},
      {"+", syntax(R"("+")")},
      {"-", syntax(R"("-")")},
      {"+-1", syntax(R"("+-1")")},
      {"08", syntax(R"("08")")},
      {"0o8", syntax(R"("0o8")")},
      {"0b2", syntax(R"("0b2")")},
      {"0x", syntax(R"("0x")")},
      {"0b", syntax(R"("0b")")},
      {"0xg", syntax(R"("0xg")")},
      {"1e3", syntax(R"("1e3")")},
      {" 1", syntax(R"(" 1")")},
      {"1 ", syntax(R"("1 ")")},
      {"1__0", syntax(R"("1__0")")},
      {"_1", syntax(R"("_1")")},
      {"1_", syntax(R"("1_")")},
      {"0x_", syntax(R"("0x_")")},
      {"-_1", syntax(R"("-_1")")},
      {"\xD9\xA1", syntax("\"\xD9\xA1\"")},  // an Arabic-Indic digit is no digit here
      {"\xFF", syntax(R"("\xff")")},
      {"\n", syntax(R"("\n")")},
      {"9223372036854775808", range(R"("9223372036854775808")")},
      {"-9223372036854775809", range(R"("-9223372036854775809")")},
      {"0x8000000000000000", range(R"("0x8000000000000000")")},
      {"18446744073709551616", range(R"("18446744073709551616")")},
      // The first fault wins: past an overflow nothing else is looked at.
      {"99999999999999999999x", range(R"("99999999999999999999x")")},
      {"99999999999999999999__9", range(R"("99999999999999999999__9")")},
  };
  for (const Case& c : cases) {
    tolvar::Result<int64_t> n = parseInt(c.text);
    ASSERT_FALSE(n.ok()) << c.text << " gave " << *n;
    EXPECT_EQ(n.error().message, c.reason);
  }
}

TEST(ParseBool, TheTwelveSpellingsAndNothingElse) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_TRUE(*parseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_FALSE(*parseBool(f)) << f;
  // None of these words needs escaping, so plain quotes around them give the expected message.
  for (const char* bad : {"", "yes", "tRue", "01", " true", "on"}) {
    tolvar::Result<bool> b = parseBool(bad);
    ASSERT_FALSE(b.ok()) << bad;
    EXPECT_EQ(b.error().message,
              "strconv.ParseBool: parsing \"" + std::string(bad) + "\": invalid syntax");
  }
}

}  // namespace
}  // namespace cli
