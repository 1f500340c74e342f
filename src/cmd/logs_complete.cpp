// Live values for shell completion of --run, --task, --pr and --branch, fetched
// from the forge within a fixed time budget.
#include "logs_complete.h"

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
        deadlineMs_(deadlineMs) {}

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
std::unique_ptr<forgejoClient> newClient(const LogsOptions& o, const Env& env) {
  const std::string token = findToken(env, o.host);
  if (token.empty())
    return nullptr;
  const int64_t deadline = env.clock.nowMs() + kLiveValuesBudgetMs;
  return std::make_unique<forgejoClient>(o.host, o.repo, token,
                                         std::make_unique<DeadlineHttpClient>(env, deadline));
}

}  // namespace

std::vector<cli::Candidate> runCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  std::unique_ptr<forgejoClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<RunSelection> selection = RunSelection::lookUp(*client, options.pr, options.branch);
  if (!selection)
    return out;
  Result<std::vector<workflowRun>> runs = selection->runs(*client);
  if (!runs)
    return out;
  for (const workflowRun& run : *runs)
    out.push_back({std::to_string(run.IndexInRepo), run.Title + " [" + run.Status + "]"});
  return out;
}

std::vector<cli::Candidate> taskCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  if (options.run == 0)
    return out;
  std::unique_ptr<forgejoClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<std::vector<ciTask>> tasks = client->tasksForRun(options.run);
  if (!tasks)
    return out;
  for (const ciTask& task : *tasks)
    out.push_back({std::to_string(task.ID), task.Name + " [" + task.Status + "]"});
  return out;
}

std::vector<cli::Candidate> prCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  std::unique_ptr<forgejoClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<std::vector<pullRequest>> pulls = client->openPullRequests();
  if (!pulls)
    return out;
  for (const pullRequest& pull : *pulls)
    out.push_back({std::to_string(pull.Number), pull.Title + " [" + pull.Head.Ref + "]"});
  return out;
}

std::vector<cli::Candidate> branchCandidates(const LogsOptions& options, const Env& env) {
  std::vector<cli::Candidate> out;
  std::unique_ptr<forgejoClient> client = newClient(options, env);
  if (!client)
    return out;
  Result<std::vector<workflowRun>> runs = client->recentPushRuns();
  if (!runs)
    return out;
  // The newest run of a branch describes it; the runs come newest first.
  std::set<std::string> seen;
  for (const workflowRun& run : *runs) {
    if (run.Event != "push" || run.PrettyRef.empty() || !seen.insert(run.PrettyRef).second)
      continue;
    out.push_back({run.PrettyRef, "#" + std::to_string(run.IndexInRepo) + " " + run.Status + " " +
                                      tableTitle(run.Title)});
  }
  return out;
}

void registerLogsCompleters(cli::Command& logs, std::shared_ptr<const LogsOptions> options,
                            const Env& env) {
  using Candidates = std::vector<cli::Candidate> (*)(const LogsOptions&, const Env&);
  const std::pair<const char*, Candidates> completers[] = {
      {"run", runCandidates},
      {"task", taskCandidates},
      {"pr", prCandidates},
      {"branch", branchCandidates},
  };
  for (const auto& [flag, candidates] : completers) {
    logs.setValueCompleter(
        flag, [options, env, candidates = candidates](const cli::Command&, std::string_view) {
          return candidates(*options, env);
        });
  }
}

}  // namespace tolvar
