#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "env.h"

// Helpers shared by the fuzz targets.
namespace fuzz {

// The input cut at each separator byte; an empty input gives no words.
std::vector<std::string> splitWords(const uint8_t* data, size_t size, char separator);

// A world without a token, a tea file, a server or a child: a target that reaches
// any of them aborts.
const tolvar::Env& inertEnv();

}  // namespace fuzz
