// The tea config lookup over any text: a token or nothing, never a crash or a
// hang, whatever the aliases, keys and nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tea_token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tolvar::tokenFromTeaConfigText(text, "forge.test");
  (void)tolvar::tokenFromTeaConfigText(text, "");
  return 0;
}
