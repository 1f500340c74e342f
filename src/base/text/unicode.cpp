/*
 * Classifies single code points and maps them to lower case. ASCII is settled by direct
 * comparison; above it, printability and lower case come from binary searches over included
 * tables, which must therefore stay sorted by their first field, while white space is a fixed
 * list.
 */
#include "text/unicode.h"

#include <algorithm>
#include <iterator>

namespace tolvar::text {
namespace {

struct Span {
  char32_t first;
  char32_t last;
};
constexpr Span kPrintable[] = {
#include "text/printable_table.inc"
};

struct Mapping {
  char32_t from;
  char32_t to;
};
constexpr Mapping kLower[] = {
#include "text/lower_table.inc"
};

}  // namespace

bool isPrintable(char32_t rune) {
  if (rune < 0x80)
    return rune >= 0x20 && rune < 0x7F;
  // The search gives the first span starting after rune, so only the span before it can hold rune.
  const auto* it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), rune,
                                    [](char32_t r, const Span& s) { return r < s.first; });
  return it != std::begin(kPrintable) && rune <= std::prev(it)->last;
}

char32_t toLower(char32_t rune) {
  if (rune < 0x80)
    return rune >= 'A' && rune <= 'Z' ? rune + ('a' - 'A') : rune;
  // A neighbouring entry may be found instead, hence the equality test.
  const auto* it = std::lower_bound(std::begin(kLower), std::end(kLower), rune,
                                    [](const Mapping& m, char32_t r) { return m.from < r; });
  return it != std::end(kLower) && it->from == rune ? it->to : rune;
}

bool isSpace(char32_t rune) {
  switch (rune) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      // U+200B, the zero width space, is outside.
      return rune >= U'\u2000' && rune <= U'\u200A';
  }
}

}  // namespace tolvar::text
