// Any command line reaches a defined outcome: help, usage, an error, or the
// action's "no token" error. The words are the input split at NUL bytes. The
// world has no token, so no request is ever made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "execute.h"
#include "fuzz_support.h"
#include "io.h"
#include "root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = fuzz::splitWords(data, size, '\0');
  const std::unique_ptr<cli::Command> root = tolvar::newRootCommand(fuzz::inertEnv());
  tolvar::StringWriter out;
  tolvar::StringWriter err;
  const tolvar::Failure error = cli::execute(*root, args, out, err);
  // An error always has something to say; the action never got past the token.
  if (error && error->message.empty())
    std::abort();
  if (out.failure() || err.failure())
    std::abort();
  return 0;
}
