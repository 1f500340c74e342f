#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ci_logs.h"
#include "cli/command.h"
#include "http.h"

namespace tolvar {

// How long live completion values may take in all; a shell waits for them.
inline constexpr int64_t kLiveValuesBudgetMs = 2000;

// What live completion values reach outside the process; tests replace each piece.
struct LiveValuesDeps {
  // The value of an environment variable, empty when unset.
  std::function<std::string(const char* name)> getenv;
  // tea's token for a host, empty when none.
  std::function<std::string(std::string_view host)> teaToken;
  // The one HTTP client of a completion request, its requests giving up after
  // timeoutMs (later narrowed with setTimeoutMs).
  std::function<std::unique_ptr<HttpClient>(long timeoutMs)> newHttpClient;
  // Milliseconds on a clock that never goes back.
  std::function<int64_t()> nowMs;
};

// The dependencies of a real completion request.
LiveValuesDeps realLiveValuesDeps();

// The runs that the logs action would list for the flags: the index, described
// "title [status]". Empty without a token, on any failure, or after the budget.
std::vector<cli::Candidate> runCandidates(const LogsOptions& options, const LiveValuesDeps& deps);

// The tasks of the flags' --run: the task ID, described "name [status]". Empty
// without --run, without a token, on any failure, or after the budget.
std::vector<cli::Candidate> taskCandidates(const LogsOptions& options, const LiveValuesDeps& deps);

// Offers live values for --run and --task of logs, read with the flags of the
// line being completed (bound to options).
void registerLogsCompleters(cli::Command& logs, const LogsOptions& options);

}  // namespace tolvar
