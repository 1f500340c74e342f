#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chunked_buffer.h"
#include "error.h"

namespace tolvar {

// How a child's standard error is handled.
enum class StderrMode { Inherit, Collect };

struct SubprocessRequest {
  std::string program;                   // bare name, looked up on PATH
  std::vector<std::string> args;         // argv[1..]; argv[0] is the program name
  const ChunkedBuffer* input = nullptr;  // fed to stdin, then closed; null: /dev/null
  StderrMode stderrMode = StderrMode::Inherit;
};

struct SubprocessOutput {
  ChunkedBuffer out;
  std::string err;  // with StderrMode::Collect
};

// Runs the program without a shell, feeding and draining its streams while it
// runs, and waits for it. Errors: `exec: "name": <cause>` when it cannot start,
// "exit status N", "signal: <description>".
Result<SubprocessOutput> runSubprocess(const SubprocessRequest& request);

}  // namespace tolvar
