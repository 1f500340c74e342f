#pragma once

#include <cstdint>
#include <string_view>

#include "error.h"

// Readers of flag values. Their errors are the reason that ends the
// "invalid argument" message, worded as Go's strconv words them.
namespace cli {

// A signed 64-bit integer: optional sign, decimal or 0x/0o/0b/leading-0 octal
// digits, single underscores between digits and after a base prefix.
tolvar::Result<int64_t> parseInt(std::string_view text);

// 1 t T TRUE true True, or 0 f F FALSE false False.
tolvar::Result<bool> parseBool(std::string_view text);

}  // namespace cli
