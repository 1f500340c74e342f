#include "text/terminal.h"

#include "text/utf8.h"

namespace tolvar::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool isBidiControl(char32_t r) {
  return (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

// Whether a character (or an invalid byte) is shown in a visible form.
bool needsEscape(char32_t r) {
  return r == kInvalidRune || r < 0x20 || (r >= 0x7F && r <= 0x9F) || isBidiControl(r);
}

// Appends the visible form of one character (or invalid byte) that needsEscape.
void appendVisible(std::string& out, char32_t r, unsigned char firstByte) {
  if (r == kInvalidRune) {
    out += "\\x";
    out.push_back(kHex[firstByte >> 4]);
    out.push_back(kHex[firstByte & 0xFu]);
  } else if (r < 0x20) {
    out.push_back('^');
    out.push_back(static_cast<char>(r + 0x40));
  } else if (r == 0x7F) {
    out += "^?";
  } else {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      out.push_back(kHex[(r >> shift) & 0xFu]);
  }
}

// Whether a control is one that a text of lines keeps: a tab, a line feed, a
// carriage return that ends a line with the line feed after it.
bool lineControl(char32_t r, std::string_view rest) {
  return r == '\t' || r == '\n' || (r == '\r' && rest.size() > 1 && rest[1] == '\n');
}

// Calls unit(text) for each character of s as it is printed: itself, or its
// visible form.
template <class Unit>
void forEachUnit(std::string_view s, bool keepLines, Unit unit) {
  std::string visible;
  while (!s.empty()) {
    const Decoded d = decodeRune(s);
    if (needsEscape(d.rune) && !(keepLines && lineControl(d.rune, s))) {
      visible.clear();
      appendVisible(visible, d.rune, static_cast<unsigned char>(s[0]));
      if (!unit(std::string_view(visible)))
        return;
    } else if (!unit(s.substr(0, d.size))) {
      return;
    }
    s.remove_prefix(d.size);
  }
}

bool clean(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F)
      return false;
  }
  return true;
}

std::string safeText(std::string_view s, bool keepLines) {
  // Plain printable ASCII, by far the most common, is copied without decoding.
  if (clean(s))
    return std::string(s);
  std::string out;
  out.reserve(s.size());
  forEachUnit(s, keepLines, [&out](std::string_view unit) {
    out += unit;
    return true;
  });
  return out;
}

}  // namespace

std::string terminalSafe(std::string_view s) {
  return safeText(s, false);
}

std::string terminalSafeLines(std::string_view s) {
  return safeText(s, true);
}

std::string terminalSafeCut(std::string_view s, size_t maxBytes) {
  std::string safe = terminalSafe(s);
  if (safe.size() <= maxBytes)
    return safe;
  std::string out;
  const size_t room = maxBytes - 1;
  forEachUnit(s, false, [&out, room](std::string_view unit) {
    if (out.size() + unit.size() > room)
      return false;
    out += unit;
    return true;
  });
  out += "\u2026";
  return out;
}

}  // namespace tolvar::text
