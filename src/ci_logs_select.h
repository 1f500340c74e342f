#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chunked_buffer.h"
#include "ci_logs_forge.h"
#include "ci_logs_options.h"
#include "ci_logs_tasklog.h"
#include "error.h"
#include "http.h"

namespace tolvar {

// What the logs command and its completion reach in the outside world; tests
// replace each piece.
struct LogsDeps {
  // The value of an environment variable, empty when unset.
  std::function<std::string(const char* name)> getenv{};
  // tea's token for a host, empty when none.
  std::function<std::string(std::string_view host)> teaToken{};
  // A fresh HTTP client whose requests give up after timeoutMs; 0 waits without end.
  std::function<std::unique_ptr<HttpClient>(long timeoutMs)> newHttpClient{};
  // Milliseconds on a clock that never goes back.
  std::function<int64_t()> nowMs{};
  // One task's decompressed log.
  std::function<Result<ChunkedBuffer>(const LogLocation& where, int64_t taskId)> fetchLog{};
};

// FORGEJO_TOKEN, else tea's token for --host; empty when neither has one.
std::string findToken(const LogsOptions& options, const LogsDeps& deps);

// Which runs a set of flags lists: those of --pr (above 0), else of --branch, else
// of "main". Made in two steps, because the pull-request lookup also runs (and can
// fail) when --run then picks a task mode.
class RunSelection {
 public:
  // Looks up the head branch of --pr when no --branch is given; the error is
  // "fetching PR: ...".
  static Result<RunSelection> lookUp(ForgeClient& client, const LogsOptions& options);

  // Whether the runs are those of a pull request.
  bool pullRequest() const { return pr_ > 0; }
  // The effective branch: --branch, or the pull request's head (maybe empty).
  const std::string& branch() const { return branch_; }
  // The runs; the error is "fetching runs: ...".
  Result<std::vector<WorkflowRun>> runs(ForgeClient& client) const;

 private:
  RunSelection(int64_t pr, std::string branch) : pr_(pr), branch_(std::move(branch)) {}
  int64_t pr_;
  std::string branch_;
};

}  // namespace tolvar
