#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "http.h"
#include "records.h"
#include "text/secret_mask.h"

namespace tolvar {

// How much of an error body is shown; no real one is larger, and the rest of a
// larger one is told by its size.
inline constexpr size_t kMaxShownBodyBytes = size_t{64} << 10;

// The Forgejo REST API client of one invocation.
class ForgeClient {
 public:
  // host may carry a port; repo is owner/name and goes into paths unescaped. The
  // deadline of httpClient's limits bounds the decoding of answers too: a list
  // being decoded then stops at its next record with the error "no time left".
  // Once it has passed, a query of several requests (runsForPR, tasksForRun)
  // returns what the requests before gave, without an error.
  ForgeClient(std::string host, std::string repo, std::string token,
              std::unique_ptr<HttpClient> httpClient);

  // GETs https://<host>/api/v1/<path> (one leading "/" dropped) with the token and
  // decodes an answer below 400 into record, one of the answer types above; 400
  // and above gives "HTTP %d: <body>", the body's first kMaxShownBodyBytes with
  // its lines kept. The record is left as it was on error. The token is masked in
  // every error and in every text of the record, whatever the server echoes.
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
  // The first page (50) of the repository's runs, of every branch and event, in
  // the server's order: newest first from Forgejo 15 on; before, in no set order
  // (on SQLite the oldest first).
  Result<std::vector<WorkflowRun>> recentRuns();
  // The first page (50) of open pull requests, the most recently updated first.
  Result<std::vector<PullRequest>> openPullRequests();
  // The first page (50) of the repository's push-event runs, newest first.
  Result<std::vector<WorkflowRun>> recentPushRuns();

 private:
  // Whether the deadline of the HTTP client's limits has passed.
  bool outOfTime() const;
  // The body of an answer below 400, or the error that took its place.
  Result<std::string> fetch(std::string_view path);
  // The records of one page of the listing at route (below the repository), with
  // the query filters, then limit=<limit> and, when given, page=<page> (without a
  // page, some releases ignore the limit and list every row). At most limit
  // records are kept, whatever the server sends.
  template <class Record>
  Result<std::vector<Record>> listPage(std::string_view route, std::string_view filters,
                                       size_t limit, std::optional<int64_t> page);

  std::string host_;
  std::string repo_;
  std::string token_;
  text::SecretMask mask_;
  std::unique_ptr<HttpClient> httpClient_;
};

}  // namespace tolvar
