#pragma once

#include <cstdint>
#include <string>

namespace tolvar {

// The eleven flag values of `tolvar ci logs`, as the parser leaves them.
struct LogsOptions {
  std::string host;
  std::string repo;
  std::string namespaceName;
  std::string deployment;
  std::string container;
  std::string logPrefix;
  int64_t pr = 0;
  std::string branch;
  int64_t run = 0;
  int64_t task = 0;
  bool logs = false;

  // Field by field, for tests.
  bool operator==(const LogsOptions&) const = default;
};

}  // namespace tolvar
