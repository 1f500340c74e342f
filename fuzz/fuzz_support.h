#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Helpers shared by the fuzz targets.
namespace fuzz {

// The input cut at each separator byte; an empty input gives no words.
std::vector<std::string> splitWords(const uint8_t* data, size_t size, char separator);

// Unsets FORGEJO_TOKEN and points HOME at a fresh empty directory, so nothing a
// target runs finds a token or a tea config, and no request is made.
void isolateEnvironment();

}  // namespace fuzz
