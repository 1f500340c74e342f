// Live values for shell completion of --run, --task, --pr and --branch, fetched
// from the forge within a fixed time budget.
#include "logs_complete.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "forge_client.h"
#include "run_selection.h"
#include "tables.h"

namespace tolvar {
namespace {

// The client for the flags' host and repo, or none without a token.
std::unique_ptr<ForgeClient> newClient(const LogsOptions& o, const Env& env) {
  const std::string token = findToken(env, o.host);
  if (token.empty())
    return nullptr;
  // One client, so one connection, for every request of the budget.
  const HttpLimits limits{Deadline::in(env.clock, kLiveValuesBudgetMs), kLiveValuesMaxBodyBytes};
  return std::make_unique<ForgeClient>(o.host, o.repo, token, env.http.newClient(limits));
}

}  // namespace

std::vector<cli::Candidate> runCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  std::unique_ptr<ForgeClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<RunSelection> selection = RunSelection::lookUp(*client, options.pr, options.branch);
  if (!selection)
    return out;
  Result<std::vector<WorkflowRun>> runs = selection->runs(*client);
  if (!runs)
    return out;
  for (const WorkflowRun& run : *runs)
    out.push_back({std::to_string(run.indexInRepo), run.title + " [" + run.status + "]"});
  return out;
}

std::vector<cli::Candidate> taskCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  if (options.run == 0)
    return out;
  std::unique_ptr<ForgeClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<std::vector<Task>> tasks = client->tasksForRun(options.run);
  if (!tasks)
    return out;
  for (const Task& task : *tasks)
    out.push_back({std::to_string(task.id), task.name + " [" + task.status + "]"});
  return out;
}

std::vector<cli::Candidate> prCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  std::unique_ptr<ForgeClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<std::vector<PullRequest>> pulls = client->openPullRequests();
  if (!pulls)
    return out;
  for (const PullRequest& pull : *pulls) {
    // A pull request the server could not convert is null in the list: no number.
    if (pull.number <= 0)
      continue;
    out.push_back({std::to_string(pull.number), pull.title + " [" + pull.head.ref + "]"});
  }
  return out;
}

std::vector<cli::Candidate> branchCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  std::unique_ptr<ForgeClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<std::vector<WorkflowRun>> runs = client->recentPushRuns();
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
}

void registerLogsCompleters(cli::Command& logs, const std::shared_ptr<const LogsOptions>& options,
                            const Env& env) {
  using Candidates = std::vector<cli::Candidate> (*)(const LogsOptions&, const Env&);
  const std::pair<const char*, Candidates> completers[] = {
      {"run", runCandidates},
      {"task", taskCandidates},
      {"pr", prCandidates},
      {"branch", branchCandidates},
  };
  for (const auto& [flag, candidates] : completers) {
    const Status failed = logs.setValueCompleter(
        flag, [options, env, candidates = candidates](const cli::Command&, std::string_view) {
          return candidates(*options, env);
        });
    // A flag of this table that logs lacks is a mistake every start-up would meet.
    if (failed) {
      std::fprintf(stderr, "%s\n", failed->message.c_str());
      std::abort();
    }
  }
}

}  // namespace tolvar
