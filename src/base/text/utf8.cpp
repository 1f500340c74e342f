/*
 * Decodes and encodes UTF-8, and measures text in code points. The counting and padding functions
 * rest on the decoder, which reports a size of at least 1 even for bad input, so a loop that
 * advances by it ends.
 */
#include "text/utf8.h"

namespace tolvar::text {

Decoded decodeRune(std::string_view s) {
  if (s.empty())
    return {kInvalidRune, 1};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80)
    return {b0, 1};

  size_t size = 0;
  char32_t rune = 0;
  char32_t min = 0;
  // C0 and C1 could begin only overlong forms, and F5 upwards only values above U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, rune = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, rune = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, rune = b0 & 0x07u, min = 0x10000;
  } else {
    return {kInvalidRune, 1};
  }
  if (s.size() < size)
    return {kInvalidRune, 1};
  for (size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) != 0x80u)
      return {kInvalidRune, 1};
    // Six bits per continuation byte: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    rune = (rune << 6) | (b & 0x3Fu);
  }
  // The minimum catches overlong forms: E0 80 80 yields 0, below 0x800.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    return {kInvalidRune, 1};
  }
  return {rune, size};
}

void appendRune(std::string& out, char32_t r) {
  auto put = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (r < 0x80) {
    put(r);
  } else if (r < 0x800) {
    put(0xC0 | (r >> 6));
    put(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    put(0xE0 | (r >> 12));
    put(0x80 | ((r >> 6) & 0x3F));
    put(0x80 | (r & 0x3F));
  } else {
    put(0xF0 | (r >> 18));
    put(0x80 | ((r >> 12) & 0x3F));
    put(0x80 | ((r >> 6) & 0x3F));
    put(0x80 | (r & 0x3F));
  }
}

size_t codePointCount(std::string_view s) {
  size_t count = 0;
  while (!s.empty()) {
    s.remove_prefix(decodeRune(s).size);
    ++count;
  }
  return count;
}

std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  // Code points, not bytes, so "é" with width 3 gets two spaces.
  const size_t have = codePointCount(s);
  if (have < width)
    out.append(width - have, ' ');
  return out;
}

}  // namespace tolvar::text
