/*
 * Turns the text of a flag into a signed integer or a bool, or into an error that quotes the whole
 * text, sign included. For integers the sign is taken off first, the base and digits are read into
 * an unsigned 64-bit magnitude, and that is then fitted to the signed range. Underscores are
 * skipped while digits are read and their placement is checked in a second scan. No state is kept
 * between calls.
 */
#include "values.h"

#include <limits>
#include <string>

#include "text/quote.h"

namespace cli {
namespace {

tolvar::Error syntaxError(const char* fn, std::string_view text) {
  return tolvar::Error{std::string("strconv.") + fn + ": parsing " + tolvar::text::quote(text) +
                       ": invalid syntax"};
}

tolvar::Error rangeError(std::string_view text) {
  return tolvar::Error{"strconv.ParseInt: parsing " + tolvar::text::quote(text) +
                       ": value out of range"};
}

// Setting this bit maps 'X' (0x58) to 'x' (0x78). Other characters may change too, but only
// letters land in a to z, so the range tests on the result hold.
char lower(char c) {
  return static_cast<char>(c | 0x20);
}

// Underscores may only separate digits, or follow a base prefix, never end the number.
bool underscoresOk(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, so "0x_1F" passes while "_1" fails.
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0')
        return false;
      saw = '_';
    } else {
      if (saw == '_')
        return false;
      saw = '!';
    }
  }
  // Rejects a trailing underscore, as in "1_".
  return saw != '_';
}

enum class Digits { Ok, Syntax, Range };

// The magnitude of an unsigned number with an optional base prefix.
Digits parseMagnitude(std::string_view s, uint64_t& value) {
  // Also reached for a lone "+" or "-", whose sign parseInt has removed.
  if (s.empty())
    return Digits::Syntax;
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    // At least one character must follow the prefix. A bare "0x" falls to the octal branch, where
    // 'x' is no octal digit and gives a syntax error.
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      // "010" is 8 and "09" is a syntax error. For "0" nothing is left, the loop does not run and
      // the value is 0.
      base = 8, s.remove_prefix(1);
    }
  }
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  bool underscores = false;
  uint64_t n = 0;
  for (const char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (lower(c) >= 'a' && lower(c) <= 'z')
      d = static_cast<unsigned>(lower(c) - 'a') + 10;
    else
      return Digits::Syntax;
    if (d >= base)
      return Digits::Syntax;
    // The first fault met wins: digits after an overflow are never looked at,
    // and misplaced underscores matter only for a number that fits.
    if (n > (max - d) / base)
      return Digits::Range;
    // Cannot wrap after the test above. In base 10 with n = 1844674407370955161, a digit 5 gives
    // exactly the maximum, while a digit 6 lowers the limit to 1844674407370955160 and is out of
    // range.
    n = n * base + d;
  }
  // Scans the text with its prefix: in "0_7" the underscore follows the 0, but in the stripped
  // "_7" it would come first and fail.
  if (underscores && !underscoresOk(whole))
    return Digits::Syntax;
  value = n;
  return Digits::Ok;
}

}  // namespace

tolvar::Result<int64_t> parseInt(std::string_view text) {
  if (text.empty())
    return syntaxError("ParseInt", text);
  std::string_view s = text;
  bool negative = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  switch (parseMagnitude(s, magnitude)) {
    case Digits::Syntax:
      return syntaxError("ParseInt", text);
    case Digits::Range:
      return rangeError(text);
    case Digits::Ok:
      break;
  }
  // 2^63 is one more than the largest int64_t but is the exact magnitude of the smallest, hence >=
  // for positive numbers and > for negative ones.
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (!negative && magnitude >= kCutoff)
    return rangeError(text);
  if (negative && magnitude > kCutoff)
    return rangeError(text);
  // The smallest value is returned directly because its magnitude has no positive int64_t to
  // negate.
  if (negative)
    return magnitude == kCutoff ? std::numeric_limits<int64_t>::min()
                                : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

// Only the exact spellings match, so "tRUE" and "yes" are syntax errors.
tolvar::Result<bool> parseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True")
    return true;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False")
    return false;
  return syntaxError("ParseBool", text);
}

}  // namespace cli
