// The host name of a login URL: for any text, a host or nothing; a host never
// keeps a port, brackets or user information.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tea_token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> host = tolvar::loginUrlHost(url);
  if (host && (host->find_first_of("@/?#") != std::string::npos || host->size() > url.size()))
    std::abort();
  return 0;
}
