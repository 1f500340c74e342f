/*
 * Builds quoted text one decoded character at a time. quote and quoteChar send an invalid byte to
 * appendByteEscape and a valid character to appendEscaped, which picks the shortest form that
 * keeps it visible. quoteWordList asks canBackquote about each word and falls back to quote.
 */
#include "text/quote.h"

#include "text/unicode.h"
#include "text/utf8.h"

namespace tolvar::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  // Highest digit first: 0x1B with 2 digits shifts by 4, then 0, and gives "1b".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xFu]);
}

void appendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  appendHex(out, byte, 2);
}

// One valid code point, escaped for a text delimited by quoteMark.
void appendEscaped(std::string& out, char32_t r, char quoteMark) {
  // Must come before the isPrintable test, which would let these two through raw. Only the
  // delimiter in use is escaped: ' stays bare inside double quotes.
  if (r == static_cast<unsigned char>(quoteMark) || r == U'\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (isPrintable(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < U' ' || r == 0x7F) {
    appendByteEscape(out, static_cast<unsigned char>(r));
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

bool isControl(char32_t r) {
  return r < 0x20 || (r >= 0x7F && r <= 0x9F);
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const Decoded d = decodeRune(s);
    if (d.rune == kInvalidRune)
      appendByteEscape(out, static_cast<unsigned char>(s[0]));
    else
      appendEscaped(out, d.rune, '"');
    // The loop relies on decodeRune giving a size of at least 1 for non-empty text.
    s.remove_prefix(d.size);
  }
  out.push_back('"');
  return out;
}

std::string quoteChar(std::string_view character) {
  std::string out = "'";
  if (!character.empty()) {
    // Only the first character is used; anything after it is ignored, and empty input gives ''.
    const Decoded d = decodeRune(character);
    if (d.rune == kInvalidRune)
      appendByteEscape(out, static_cast<unsigned char>(character[0]));
    else
      appendEscaped(out, d.rune, '\'');
  }
  out.push_back('\'');
  return out;
}

bool canBackquote(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = decodeRune(s);
    if (d.rune == kInvalidRune || d.rune == U'`' || (isControl(d.rune) && d.rune != U'\t'))
      return false;
    s.remove_prefix(d.size);
  }
  return true;
}

std::string quoteWordList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0)
      out.push_back(' ');
    // An empty word passes canBackquote and shows as a bare pair of backquotes, so it stays
    // visible in the list.
    if (canBackquote(words[i]))
      out += "`" + words[i] + "`";
    else
      out += quote(words[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace tolvar::text
