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

// Gives every request only the time left until a common deadline, so that a
// query of several requests still ends within the budget. One inner client
// keeps one connection for all of them.
class DeadlineHttpClient : public HttpClient {
 public:
  DeadlineHttpClient(const Env& env, int64_t deadlineMs)
      : client_(env.http.newClient(static_cast<long>(kLiveValuesBudgetMs))),
        clock_(env.clock),
        deadlineMs_(deadlineMs) {
    client_->setMaxBodyBytes(kLiveValuesMaxBodyBytes);
  }

  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) override {
    const int64_t left = deadlineMs_ - clock_.nowMs();
    if (left <= 0)
      return Error{"Get \"" + url + "\": no time left"};
    client_->setTimeoutMs(static_cast<long>(left));
    return client_->get(url, headers);
  }

 private:
  std::unique_ptr<HttpClient> client_;
  Clock& clock_;
  int64_t deadlineMs_;
};

// The client for the flags' host and repo, or none without a token.
std::unique_ptr<ForgeClient> newClient(const LogsOptions& o, const Env& env) {
  const std::string token = findToken(env, o.host);
  if (token.empty())
    return nullptr;
  const int64_t deadline = env.clock.nowMs() + kLiveValuesBudgetMs;
  auto client = std::make_unique<ForgeClient>(o.host, o.repo, token,
                                              std::make_unique<DeadlineHttpClient>(env, deadline));
  // The budget covers the decoding too.
  client->setDeadline([&clock = env.clock, deadline] { return clock.nowMs() >= deadline; });
  return client;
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
