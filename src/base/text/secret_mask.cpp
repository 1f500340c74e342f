/*
 * Replaces a secret in text with a fixed mark, however its characters are escaped there. The
 * constructor splits the secret into characters and stores the accepted spellings of each, plus a
 * table of possible first bytes. apply and applyTo call find, which uses that table to pick
 * positions and has matchAt walk the spellings from there. Spellings are stored in ASCII lower
 * case and text is lowered as it is compared, so both sides must keep that convention.
 */
#include "text/secret_mask.h"

#include <algorithm>
#include <utility>

#include "text/utf8.h"

namespace tolvar::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kEllipsis = "\u2026";

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

void appendU16(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out.push_back(kHex[(unit >> shift) & 0xFu]);
}

// The ways one character of the secret may be written in what is shown.
std::vector<std::string> formsOf(std::string_view bytes, char32_t rune) {
  std::vector<std::string> forms{lowered(bytes)};
  if (rune == kInvalidRune) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    forms.push_back({'\\', 'x', kHex[b >> 4], kHex[b & 0xFu]});
    return forms;
  }
  // JSON: \uXXXX (an UTF-16 pair above the BMP) and the short escapes.
  std::string escaped;
  if (rune >= 0x10000) {
    const char32_t v = rune - 0x10000;
    appendU16(escaped, 0xD800 + (v >> 10));
    appendU16(escaped, 0xDC00 + (v & 0x3FF));
  } else {
    appendU16(escaped, rune);
  }
  forms.push_back(escaped);
  const std::pair<char32_t, const char*> shortForms[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'/', "\\/"},  {'\b', "\\b"},
      {'\f', "\\f"}, {'\n', "\\n"},  {'\r', "\\r"}, {'\t', "\\t"},
  };
  for (const auto& [r, form] : shortForms) {
    if (rune == r)
      forms.emplace_back(form);
  }
  // terminalSafe's caret forms; its \uXXXX forms are the JSON ones above.
  if (rune < 0x20)
    forms.push_back({'^', lower(static_cast<char>(rune + 0x40))});
  else if (rune == 0x7F)
    forms.emplace_back("^?");
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

}  // namespace

SecretMask::SecretMask(std::string_view secret) {
  // Returning here leaves starts_ all false, so find never reaches matchAt, which with no units
  // would report an empty match.
  if (secret.size() < kMinSecretBytes)
    return;
  while (!secret.empty()) {
    const Decoded d = decodeRune(secret);
    units_.push_back(formsOf(secret.substr(0, d.size), d.rune));
    secret.remove_prefix(d.size);
  }
  // find looks up the raw text byte, so both cases are entered.
  for (const std::string& form : units_.front()) {
    starts_[static_cast<unsigned char>(form[0])] = true;
    starts_[static_cast<unsigned char>(upper(form[0]))] = true;
  }
}

size_t SecretMask::matchAt(std::string_view text, size_t pos, bool cut, Ends& ends) const {
  // Forms of one character can be starts of one another (\ and \\), so every way
  // of reading the text so far is followed, each end once.
  ends.now.assign(1, pos);
  // The furthest point at which a reading ran into a cut, even halfway through an escape; pos
  // means none.
  size_t partial = pos;
  for (const std::vector<std::string>& forms : units_) {
    ends.next.clear();
    for (const size_t at : ends.now) {
      for (const std::string& form : forms) {
        size_t k = 0;
        while (k < form.size() && at + k < text.size() && lower(text[at + k]) == form[k])
          ++k;
        if (k == form.size()) {
          ends.next.push_back(at + k);
          continue;
        }
        const std::string_view rest = text.substr(at + k);
        // With the secret abcdefgh, the text "abc…" stops at offset 3, so abc is masked and the
        // ellipsis stays.
        if ((cut && rest.empty()) || rest.substr(0, kEllipsis.size()) == kEllipsis)
          partial = std::max(partial, at + k);
      }
    }
    // A partial end must lie beyond pos, as an empty hit would keep apply at the same place
    // forever.
    if (ends.next.empty())
      return partial > pos ? partial : std::string_view::npos;
    std::sort(ends.next.begin(), ends.next.end());
    ends.next.erase(std::unique(ends.next.begin(), ends.next.end()), ends.next.end());
    std::swap(ends.now, ends.next);
  }
  // The ends are sorted, so the last one is the longest reading.
  return ends.now.back();
}

SecretMask::Hit SecretMask::find(std::string_view text, size_t from, bool cut, Ends& ends) const {
  for (size_t i = from; i < text.size(); ++i) {
    if (!starts_[static_cast<unsigned char>(text[i])])
      continue;
    if (const size_t end = matchAt(text, i, cut, ends); end != std::string_view::npos)
      return {i, end};
  }
  return {std::string_view::npos, std::string_view::npos};
}

std::string SecretMask::apply(std::string_view text, bool cut) const {
  Ends ends;
  std::string out;
  size_t copied = 0;
  // Searching resumes at hit.end in the original text, so hits don't overlap and inserted marks
  // are not searched.
  for (Hit hit = find(text, 0, cut, ends); hit.begin != std::string_view::npos;
       hit = find(text, hit.end, cut, ends)) {
    out.append(text.substr(copied, hit.begin - copied));
    out += kSecretMark;
    copied = hit.end;
  }
  out.append(text.substr(copied));
  return out;
}

void SecretMask::applyTo(std::string& s, bool cut) const {
  Ends ends;
  if (find(s, 0, cut, ends).begin != std::string_view::npos)
    s = apply(s, cut);
}

}  // namespace tolvar::text
