#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chunked_buffer.h"
#include "error.h"

namespace tolvar {

// How a child's standard error is handled.
enum class StderrMode { Inherit, Collect };

// One child program to run: found on PATH by its bare name, started without a shell.
struct SubprocessRequest {
  std::string program;            // bare name, looked up on PATH; also argv[0]
  std::vector<std::string> args;  // argv[1..], each passed as one argument
  // Fed to stdin, then closed; null: the null device. Taken block by block, each
  // given back once written, so it ends empty when the child took it all.
  ChunkedBuffer* input = nullptr;
  StderrMode stderrMode = StderrMode::Inherit;
};

// What a child that exited with status 0 wrote.
struct SubprocessOutput {
  ChunkedBuffer out;
  std::string err;  // with StderrMode::Collect
};

// Finds name in the directories of pathList (a PATH value, ":"-separated; an empty
// entry is the current directory). The first executable non-directory wins; a win
// through a relative entry is refused. Errors read `exec: "name": <reason>`.
Result<std::string> findProgram(std::string_view name, std::string_view pathList);

// The lower-case description of a signal, the same on every platform ("killed").
std::string signalDescription(int signal);

// Starts child programs and waits for them: the one seam between the tool and
// the processes it runs, so callers can be tested with a fake.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program without a shell, feeding and draining its streams while it
  // runs, and waits for it. Errors: `exec: "name": <cause>` when it cannot start,
  // "exit status N", "signal: <description>".
  virtual Result<SubprocessOutput> run(const SubprocessRequest& request) = 0;
};

// The real runner, finding programs in the directories of pathList (a PATH value).
// While a child runs, SIGTERM, SIGINT, SIGHUP and SIGQUIT are passed on to it.
// From then on the runner waits for the child alone, not for its pipes; a child
// still running 3 s after the first of them, or at a second one, is killed, whatever
// signal mask the tool inherited. Once it has ended, the tool ends by the first of
// them that came.
std::unique_ptr<ProcessRunner> newProcessRunner(std::string pathList);

}  // namespace tolvar
