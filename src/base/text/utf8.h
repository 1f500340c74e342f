#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::text {

// Marks a byte that starts no valid UTF-8 sequence when decoding.
inline constexpr char32_t kInvalidRune = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at the start of s. Returns the code point and its
// length in bytes; an invalid or truncated sequence gives kInvalidRune and 1.
// Overlong forms, surrogates and values above U+10FFFF count as invalid.
struct Decoded {
  char32_t rune;
  size_t size;
};
Decoded decodeRune(std::string_view s);

// Appends the UTF-8 encoding of a valid code point.
void appendRune(std::string& out, char32_t rune);

// Counts code points; each byte outside a valid sequence counts as one.
size_t codePointCount(std::string_view s);

// Left-aligns s in a field of width code points ("%-Ns"); longer text stays whole.
std::string padRight(std::string_view s, size_t width);

}  // namespace tolvar::text
