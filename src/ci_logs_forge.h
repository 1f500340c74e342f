#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "http.h"

namespace tolvar {

// One Actions run as the API lists it.
struct WorkflowRun {
  int64_t ID = 0;
  int64_t IndexInRepo = 0;
  std::string PrettyRef;
  std::string Title;
  std::string Status;
  std::string Event;
  std::string HTMLURL;
};

// One Actions task (job) as the API lists it.
struct Task {
  int64_t ID = 0;
  std::string Name;
  int64_t RunNumber = 0;
  std::string HeadBranch;
  std::string Status;
  std::string DisplayTitle;
};

// The answer of both listings: their records under "workflow_runs".
template <class T>
struct ListAnswer {
  std::vector<T> WorkflowRuns;
};

// The head of a pull request: the bare name of its branch.
struct PullRequestHead {
  std::string Ref;
};

// The answer of the pull-request query; only the head is read.
struct PullRequestAnswer {
  PullRequestHead Head;
};

// One pull request as the listing of open ones gives it.
struct PullRequest {
  int64_t Number = 0;
  std::string Title;
  PullRequestHead Head;
};

// The answer of the pull-request listing: a JSON array of pull requests.
struct PullRequestList {
  std::vector<PullRequest> Pulls;
};

// The Forgejo REST API client of one invocation.
class ForgeClient {
 public:
  // host may carry a port; repo is owner/name and goes into paths unescaped.
  ForgeClient(std::string host, std::string repo, std::string token,
                std::unique_ptr<HttpClient> httpClient);

  // GETs https://<host>/api/v1/<path> (one leading "/" dropped) with the token and
  // decodes an answer below 400 into record, one of the answer types above; 400
  // and above gives "HTTP %d: <body>". The record is left as it was on error.
  template <class Answer>
  Status get(std::string_view path, Answer& record);

  // The first page (20) of runs whose ref is refs/heads/<branch>.
  Result<std::vector<WorkflowRun>> runsForBranch(std::string_view branch);
  // The branch's runs, then the recent runs whose pretty ref is "#<pr>".
  Result<std::vector<WorkflowRun>> runsForPR(int64_t pr, std::string_view branch);
  // The first run the server lists for that user-visible number.
  Result<WorkflowRun> runByIndex(int64_t run);
  // The tasks of one run, gathered from up to ten pages of the task listing.
  Result<std::vector<Task>> tasksForRun(int64_t run);
  // The head branch of a pull request.
  Result<std::string> prBranch(int64_t pr);
  // The first page (50) of open pull requests, the most recently updated first.
  Result<std::vector<PullRequest>> openPullRequests();
  // The first page (50) of the repository's push-event runs, newest first.
  Result<std::vector<WorkflowRun>> recentPushRuns();

 private:
  // The body of an answer below 400, or the error that took its place.
  Result<std::string> fetch(std::string_view path);

  std::string host_;
  std::string repo_;
  std::string token_;
  std::unique_ptr<HttpClient> httpClient_;
};

}  // namespace tolvar
