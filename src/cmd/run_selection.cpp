// The start that the logs action and its completion share: the token and the runs
// of a set of flags.
#include "run_selection.h"

#include <optional>
#include <string_view>
#include <utility>

#include "tea_token.h"

namespace tolvar {

std::string findToken(const Env& env, std::string_view host) {
  // An empty value counts as no token, so tea's config is consulted only then.
  std::string token = env.environment.get("FORGEJO_TOKEN");
  if (token.empty())
    token = tokenFromTeaConfig(env.environment, env.files, host);
  return token;
}

Result<RunSelection> RunSelection::lookUp(ForgeClient& client, int64_t pr,
                                          const std::string& branch) {
  // A negative number means no pull request, the same as 0.
  if (pr < 0)
    pr = 0;
  // A given branch wins even beside a pull request: nothing is fetched and fork_ stays false, so
  // runs() asks for that branch too.
  if (pr == 0 || !branch.empty())
    return RunSelection(pr, branch);
  Result<PullRequestAnswer> refs = client.prRefs(pr);
  if (!refs)
    return wrapError("fetching PR", refs.error());
  return RunSelection(pr, std::move(refs->head.ref), refs->fromFork());
}

Result<std::vector<WorkflowRun>> RunSelection::runs(ForgeClient& client) const {
  std::optional<std::string_view> prBranch;
  // For a fork this stays unset rather than empty, since an empty name would still send a branch
  // query.
  if (!fork_)
    prBranch = branch_;
  // The fallback to "main" applies only without a pull request.
  Result<std::vector<WorkflowRun>> runs =
      pullRequest() ? client.runsForPR(pr_, prBranch)
                    : client.runsForBranch(branch_.empty() ? "main" : branch_);
  if (!runs)
    return wrapError("fetching runs", runs.error());
  return runs;
}

}  // namespace tolvar
