// Live values for shell completion of --run, --task, --pr and --branch, fetched
// from the forge within a fixed time budget.
#include "logs_complete.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "forge_client.h"
#include "run_selection.h"
#include "tables.h"

namespace tolvar {
namespace {

// What query finds with a client for the flags' host and repo, within the budget;
// nothing without a token.
std::vector<cli::Candidate> withForge(
    const LogsOptions& o, const Env& env,
    const std::function<std::vector<cli::Candidate>(ForgeClient&)>& query) {
  const std::string token = findToken(env, o.host);
  if (token.empty())
    return {};
  // One client, so one connection, for every request of the budget.
  const HttpLimits limits{Deadline::in(env.clock, kLiveValuesBudgetMs), kLiveValuesMaxBodyBytes};
  ForgeClient client(o.host, o.repo, token, env.http.newClient(limits));
  return query(client);
}

// The runs --run can take: those the logs action would list when --pr or --branch
// narrow them, else the latest of every branch.
Result<std::vector<WorkflowRun>> runChoices(ForgeClient& client, const LogsOptions& o) {
  if (o.pr <= 0 && o.branch.empty())
    return client.recentRuns();
  Result<RunSelection> selection = RunSelection::lookUp(client, o.pr, o.branch);
  if (!selection)
    return selection.error();
  return selection->runs(client);
}

}  // namespace

std::vector<cli::Candidate> runCandidates(const LogsOptions& options, const Env& env) {
  return withForge(options, env, [&options](ForgeClient& client) {
    std::vector<cli::Candidate> out;
    Result<std::vector<WorkflowRun>> runs = runChoices(client, options);
    if (!runs)
      return out;
    // Newest first, whatever the server's order: Forgejo 12 to 14 list runs in none.
    std::stable_sort(runs->begin(), runs->end(), [](const WorkflowRun& a, const WorkflowRun& b) {
      return a.indexInRepo > b.indexInRepo;
    });
    for (const WorkflowRun& run : *runs)
      out.push_back({std::to_string(run.indexInRepo), run.title + " [" + run.status + "]"});
    return out;
  });
}

std::vector<cli::Candidate> taskCandidates(const LogsOptions& options, const Env& env) {
  if (options.run == 0)
    return {};
  return withForge(options, env, [&options](ForgeClient& client) {
    std::vector<cli::Candidate> out;
    Result<std::vector<Task>> tasks = client.tasksForRun(options.run);
    if (!tasks)
      return out;
    for (const Task& task : *tasks)
      out.push_back({std::to_string(task.id), task.name + " [" + task.status + "]"});
    return out;
  });
}

std::vector<cli::Candidate> prCandidates(const LogsOptions& options, const Env& env) {
  return withForge(options, env, [](ForgeClient& client) {
    std::vector<cli::Candidate> out;
    Result<std::vector<PullRequest>> pulls = client.openPullRequests();
    if (!pulls)
      return out;
    for (const PullRequest& pull : *pulls) {
      // A pull request the server could not convert is null in the list: no number.
      if (pull.number <= 0)
        continue;
      out.push_back({std::to_string(pull.number), pull.title + " [" + pull.head.ref + "]"});
    }
    return out;
  });
}

std::vector<cli::Candidate> branchCandidates(const LogsOptions& options, const Env& env) {
  return withForge(options, env, [](ForgeClient& client) {
    std::vector<cli::Candidate> out;
    Result<std::vector<WorkflowRun>> runs = client.recentPushRuns();
    if (!runs)
      return out;
    // The newest run of a branch describes it; the runs come newest first.
    std::set<std::string> seen;
    for (const WorkflowRun& run : *runs) {
      if (run.event != "push" || run.prettyRef.empty() || !seen.insert(run.prettyRef).second)
        continue;
      out.push_back({run.prettyRef, '#' + std::to_string(run.indexInRepo) + " " + run.status + " " +
                                        tableTitle(run.title)});
    }
    return out;
  });
}

}  // namespace tolvar
