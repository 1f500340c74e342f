// The flag value readers: any text is a value or an error with a reason, and a
// plain decimal number reads as the C library reads it.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "values.h"

namespace {

// Optional sign, then digits without a leading zero: what strtoll reads alike.
bool plainDecimal(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i >= s.size() || s[i] == '0')
    return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tolvar::Result<int64_t> number = cli::parseInt(text);
  if (!number && number.error().message.empty())
    std::abort();
  if (plainDecimal(text)) {
    errno = 0;
    const long long expected = std::strtoll(text.c_str(), nullptr, 10);
    const bool fits = errno != ERANGE;
    if (number.ok() != fits || (fits && *number != expected))
      std::abort();
  }
  const tolvar::Result<bool> flag = cli::parseBool(text);
  if (!flag && flag.error().message.empty())
    std::abort();
  return 0;
}
