// Go quoting of any bytes: the result is printable ASCII or valid UTF-8 between
// the quotes, and nothing raw escapes from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace {

// Valid UTF-8 without control characters: what a terminal shows as it is.
bool visible(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const tolvar::text::Decoded d = tolvar::text::decodeRune(std::string_view(s).substr(i));
    if (d.rune == tolvar::text::kInvalidRune || d.rune < 0x20 || d.rune == 0x7f ||
        (d.rune >= 0x80 && d.rune < 0xa0))
      return false;
    i += d.size;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string quoted = tolvar::text::quote(text);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"' || !visible(quoted))
    std::abort();
  const tolvar::text::Decoded first = tolvar::text::decodeRune(text);
  if (!text.empty()) {
    const std::string one = tolvar::text::quoteChar(text.substr(0, first.size));
    if (one.size() < 3 || one.front() != '\'' || one.back() != '\'' || !visible(one))
      std::abort();
  }
  (void)tolvar::text::canBackquote(text);
  const std::string list = tolvar::text::quoteWordList(fuzz::splitWords(data, size, '\0'));
  if (list.empty() || list.front() != '[' || list.back() != ']')
    std::abort();
  return 0;
}
