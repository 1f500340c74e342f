// The start that the logs action and its completion share: the token and the runs
// of a set of flags.
#include "ci_logs_select.h"

#include <optional>
#include <string_view>
#include <utility>

namespace tolvar {

std::string findToken(const LogsOptions& options, const LogsDeps& deps) {
  std::string token = deps.getenv("FORGEJO_TOKEN");
  if (token.empty())
    token = deps.teaToken(options.host);
  return token;
}

Result<RunSelection> RunSelection::lookUp(ForgeClient& client, const LogsOptions& options) {
  const int64_t pr = options.pr > 0 ? options.pr : 0;
  if (pr == 0 || !options.branch.empty())
    return RunSelection(pr, options.branch);
  Result<PullRequestAnswer> refs = client.prRefs(pr);
  if (!refs)
    return wrapError("fetching PR", refs.error());
  return RunSelection(pr, std::move(refs->head.ref), refs->fromFork());
}

Result<std::vector<WorkflowRun>> RunSelection::runs(ForgeClient& client) const {
  std::optional<std::string_view> prBranch;
  if (!fork_)
    prBranch = branch_;
  Result<std::vector<WorkflowRun>> runs =
      pullRequest() ? client.runsForPR(pr_, prBranch)
                    : client.runsForBranch(branch_.empty() ? "main" : branch_);
  if (!runs)
    return wrapError("fetching runs", runs.error());
  return runs;
}

}  // namespace tolvar
