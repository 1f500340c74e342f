// Terminal-safe text from any bytes: nothing that a terminal obeys gets through,
// the result is valid UTF-8 and already safe, text without controls is unchanged,
// and a cut stays within its bound between whole characters. The variant for lines
// lets only LF, CR LF and tab through; a masked text holds no secret.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/secret_mask.h"
#include "text/terminal.h"
#include "text/utf8.h"

namespace {

// Valid UTF-8 without C0, DEL, C1 or bidirectional controls.
bool shown(std::string_view s) {
  while (!s.empty()) {
    const tolvar::text::Decoded d = tolvar::text::decodeRune(s);
    const char32_t r = d.rune;
    if (r == tolvar::text::kInvalidRune || r < 0x20 || (r >= 0x7f && r < 0xa0) ||
        (r >= 0x202a && r <= 0x202e) || (r >= 0x2066 && r <= 0x2069))
      return false;
    s.remove_prefix(d.size);
  }
  return true;
}

// s without the line breaks and tabs that a text of lines keeps.
std::string withoutLines(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\t' || s[i] == '\n')
      continue;
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
      continue;
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string safe = tolvar::text::terminalSafe(text);
  if (!shown(safe) || tolvar::text::terminalSafe(safe) != safe)
    std::abort();
  if (shown(text) && safe != text)
    std::abort();
  const size_t max = size == 0 ? 1 : 1 + data[0] % 64;
  const std::string cut = tolvar::text::terminalSafeCut(text, max);
  if (!shown(cut))
    std::abort();
  if (safe.size() <= max
          ? cut != safe
          : cut.size() > max + 2 || safe.compare(0, cut.size() - 3, cut, 0, cut.size() - 3) != 0)
    std::abort();
  const std::string lines = tolvar::text::terminalSafeLines(text);
  if (!shown(withoutLines(lines)) || tolvar::text::terminalSafeLines(lines) != lines)
    std::abort();
  // The first bytes as the secret, unless it holds the mark's own characters.
  const std::string secret = text.substr(0, 8 + (size == 0 ? 0 : data[0] % 24));
  if (secret.size() >= tolvar::text::kMinSecretBytes &&
      secret.find_first_of("<>") == std::string::npos &&
      tolvar::text::SecretMask(secret).apply(text, true).find(secret) != std::string::npos)
    std::abort();
  return 0;
}
