#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "env.h"
#include "error.h"
#include "forge_client.h"

namespace tolvar {

// FORGEJO_TOKEN, else tea's token for host; empty when neither has one.
std::string findToken(const Env& env, std::string_view host);

// Which runs a set of flags lists: those of the pull request (above 0), else of the
// branch, else of "main". Made in two steps, because the pull-request lookup also runs
// (and can fail) when --run then picks a task mode.
class RunSelection {
 public:
  // Looks up the pull request's head branch when no branch is given; the error is
  // "fetching PR: ...".
  static Result<RunSelection> lookUp(ForgeClient& client, int64_t pr, const std::string& branch);

  // Whether the runs are those of a pull request.
  bool pullRequest() const { return pr_ > 0; }
  // The effective branch: the one given, or the pull request's head (maybe empty).
  const std::string& branch() const { return branch_; }
  // The runs; the error is "fetching runs: ...". A looked-up pull request from a
  // fork has only its "#<pr>" runs: its branch is the fork's, not one of ours.
  Result<std::vector<WorkflowRun>> runs(ForgeClient& client) const;

 private:
  RunSelection(int64_t pr, std::string branch, bool fork = false)
      : pr_(pr), branch_(std::move(branch)), fork_(fork) {}
  int64_t pr_;
  std::string branch_;
  bool fork_;
};

}  // namespace tolvar
