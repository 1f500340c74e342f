// The start that the logs action and its completion share: the token and the runs
// of a set of flags.
#include "ci_logs_select.h"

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
  Result<std::string> head = client.prBranch(pr);
  if (!head)
    return wrapError("fetching PR", head.error());
  return RunSelection(pr, std::move(*head));
}

Result<std::vector<WorkflowRun>> RunSelection::runs(ForgeClient& client) const {
  Result<std::vector<WorkflowRun>> runs =
      pullRequest() ? client.runsForPR(pr_, branch_)
                    : client.runsForBranch(branch_.empty() ? "main" : branch_);
  if (!runs)
    return wrapError("fetching runs", runs.error());
  return runs;
}

}  // namespace tolvar
