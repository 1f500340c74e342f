#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "http.h"

namespace tolvar {

// One Actions run as the API lists it.
struct WorkflowRun {
  int64_t id = 0;
  int64_t indexInRepo = 0;
  std::string prettyRef;
  std::string title;
  std::string status;
  std::string event;
  std::string htmlUrl;
};

// One Actions task (job) as the API lists it.
struct Task {
  int64_t id = 0;
  std::string name;
  int64_t runNumber = 0;
  std::string headBranch;
  std::string status;
  std::string displayTitle;
};

// The answer of both listings: their records under "workflow_runs".
template <class T>
struct ListAnswer {
  std::vector<T> workflowRuns;
  // At most this many records are kept, the first ones; the rest of the list is
  // passed over undecoded. Set before get, as a bound on what an answer can hold.
  size_t keep = SIZE_MAX;
};

// The longest text a decoded field keeps, in bytes; a longer one is cut between
// characters. Far above any real name, title or ref, it bounds what records can
// hold whatever the server sends.
inline constexpr size_t kMaxFieldBytes = size_t{16} << 10;

// The head (or base) of a pull request: the bare name of its branch, and the id of
// the repository that holds it when the answer gives one.
struct PullRequestHead {
  std::string ref;
  std::optional<int64_t> repoId;
};

// The answer of the pull-request query; only the head and the base are read.
struct PullRequestAnswer {
  PullRequestHead head;
  PullRequestHead base;

  // Whether the head lies in another repository, a fork: its branch is none of ours.
  bool fromFork() const { return head.repoId && base.repoId && *head.repoId != *base.repoId; }
};

// One pull request as the listing of open ones gives it.
struct PullRequest {
  int64_t number = 0;
  std::string title;
  PullRequestHead head;
};

// The answer of the pull-request listing: a JSON array of pull requests.
struct PullRequestList {
  std::vector<PullRequest> pulls;
  // At most this many are kept, as for ListAnswer.
  size_t keep = SIZE_MAX;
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

  // Every query keeps at most the records it asks for (its limit), whatever the
  // server sends, and each text at most kMaxFieldBytes.

  // The first page (20) of runs whose ref is refs/heads/<branch>.
  Result<std::vector<WorkflowRun>> runsForBranch(std::string_view branch);
  // The branch's runs, then the recent runs whose pretty ref is "#<pr>". Without a
  // branch (a pull request from a fork) only the recent runs are asked for.
  Result<std::vector<WorkflowRun>> runsForPR(int64_t pr, std::optional<std::string_view> branch);
  // The first run the server lists for that user-visible number.
  Result<WorkflowRun> runByIndex(int64_t run);
  // The tasks of one run, gathered from up to ten pages of the task listing, of
  // which the first 50 tasks each are examined: 500 at most.
  Result<std::vector<Task>> tasksForRun(int64_t run);
  // The head and base of a pull request.
  Result<PullRequestAnswer> prRefs(int64_t pr);
  // The head branch of a pull request.
  Result<std::string> prBranch(int64_t pr);
  // The first page (50) of open pull requests, the most recently updated first.
  Result<std::vector<PullRequest>> openPullRequests();
  // The first page (50) of the repository's push-event runs, newest first.
  Result<std::vector<WorkflowRun>> recentPushRuns();

  // Once passed() is true, requests fail unsent and an answer being decoded
  // stops at its next record, with the error "no time left".
  void setDeadline(std::function<bool()> passed) { deadlinePassed_ = std::move(passed); }

 private:
  // The body of an answer below 400, or the error that took its place.
  Result<std::string> fetch(std::string_view path);

  std::string host_;
  std::string repo_;
  std::string token_;
  std::unique_ptr<HttpClient> httpClient_;
  std::function<bool()> deadlinePassed_;
};

}  // namespace tolvar
