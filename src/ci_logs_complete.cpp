// Live values for shell completion of --run and --task, fetched from the forge
// within a fixed time budget.
#include "ci_logs_complete.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "ci_logs_forge.h"
#include "ci_logs_tea.h"

namespace tolvar {
namespace {

// Gives every request only the time left until a common deadline, so that a
// query of several requests still ends within the budget. One inner client
// keeps one connection for all of them.
class DeadlineHttpClient : public HttpClient {
 public:
  DeadlineHttpClient(const LiveValuesDeps& deps, int64_t deadlineMs)
      : client_(deps.newHttpClient(static_cast<long>(kLiveValuesBudgetMs))),
        nowMs_(deps.nowMs),
        deadlineMs_(deadlineMs) {}

  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) override {
    const int64_t left = deadlineMs_ - nowMs_();
    if (left <= 0)
      return Error{"Get \"" + url + "\": no time left"};
    client_->setTimeoutMs(static_cast<long>(left));
    return client_->get(url, headers);
  }

 private:
  std::unique_ptr<HttpClient> client_;
  std::function<int64_t()> nowMs_;
  int64_t deadlineMs_;
};

std::string findToken(const LogsOptions& o, const LiveValuesDeps& deps) {
  std::string token = deps.getenv("FORGEJO_TOKEN");
  if (token.empty())
    token = deps.teaToken(o.host);
  return token;
}

// The client for the flags' host and repo, or none without a token.
std::unique_ptr<forgejoClient> newClient(const LogsOptions& o, const LiveValuesDeps& deps) {
  const std::string token = findToken(o, deps);
  if (token.empty())
    return nullptr;
  const int64_t deadline = deps.nowMs() + kLiveValuesBudgetMs;
  return std::make_unique<forgejoClient>(o.host, o.repo, token,
                                         std::make_unique<DeadlineHttpClient>(deps, deadline));
}

// The runs the logs action lists for the same flags.
Result<std::vector<workflowRun>> listRuns(forgejoClient& client, const LogsOptions& o) {
  if (o.pr <= 0)
    return client.runsForBranch(o.branch.empty() ? "main" : o.branch);
  std::string branch = o.branch;
  if (branch.empty()) {
    Result<std::string> head = client.prBranch(o.pr);
    if (!head)
      return head.error();
    branch = std::move(*head);
  }
  return client.runsForPR(o.pr, branch);
}

}  // namespace

LiveValuesDeps realLiveValuesDeps() {
  return LiveValuesDeps{
      [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
      },
      [](std::string_view host) { return tokenFromTeaConfig(host); },
      [](long timeoutMs) { return newHttpClient(HttpOptions{timeoutMs}); },
      [] {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
      },
  };
}

std::vector<cli::Candidate> runCandidates(const LogsOptions& options, const LiveValuesDeps& deps) {
  std::vector<cli::Candidate> out;
  std::unique_ptr<forgejoClient> client = newClient(options, deps);
  if (!client)
    return out;
  Result<std::vector<workflowRun>> runs = listRuns(*client, options);
  if (!runs)
    return out;
  for (const workflowRun& run : *runs)
    out.push_back({std::to_string(run.IndexInRepo), run.Title + " [" + run.Status + "]"});
  return out;
}

std::vector<cli::Candidate> taskCandidates(const LogsOptions& options, const LiveValuesDeps& deps) {
  std::vector<cli::Candidate> out;
  if (options.run == 0)
    return out;
  std::unique_ptr<forgejoClient> client = newClient(options, deps);
  if (!client)
    return out;
  Result<std::vector<ciTask>> tasks = client->tasksForRun(options.run);
  if (!tasks)
    return out;
  for (const ciTask& task : *tasks)
    out.push_back({std::to_string(task.ID), task.Name + " [" + task.Status + "]"});
  return out;
}

void registerLogsCompleters(cli::Command& logs, const LogsOptions& options) {
  logs.setValueCompleter("run", [&options](const cli::Command&, std::string_view) {
    return runCandidates(options, realLiveValuesDeps());
  });
  logs.setValueCompleter("task", [&options](const cli::Command&, std::string_view) {
    return taskCandidates(options, realLiveValuesDeps());
  });
}

}  // namespace tolvar
