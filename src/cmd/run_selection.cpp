// The start that the logs action and its completion share: the token and the runs
// of a set of flags.
#include "run_selection.h"

#include <utility>

#include "tea_token.h"

namespace tolvar {

std::string findToken(const Env& env, std::string_view host) {
  std::string token = env.environment.get("FORGEJO_TOKEN");
  if (token.empty())
    token = tokenFromTeaConfig(env.environment, env.files, host);
  return token;
}

Result<RunSelection> RunSelection::lookUp(ForgeClient& client, int64_t pr,
                                          const std::string& branch) {
  if (pr < 0)
    pr = 0;
  if (pr == 0 || !branch.empty())
    return RunSelection(pr, branch);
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
