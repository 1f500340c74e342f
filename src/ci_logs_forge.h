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
struct workflowRun {
  int64_t ID = 0;
  int64_t IndexInRepo = 0;
  std::string PrettyRef;
  std::string Title;
  std::string Status;
  std::string Event;
  std::string HTMLURL;
};

// One Actions task (job) as the API lists it.
struct ciTask {
  int64_t ID = 0;
  std::string Name;
  int64_t RunNumber = 0;
  std::string HeadBranch;
  std::string Status;
  std::string DisplayTitle;
};

// The answer of both listings: their records under "workflow_runs".
template <class T>
struct listAnswer {
  std::vector<T> WorkflowRuns;
};

// The head of a pull request: the bare name of its branch.
struct prHead {
  std::string Ref;
};

// The answer of the pull-request query; only the head is read.
struct prResponse {
  prHead Head;
};

// The Forgejo REST API client of one invocation.
class forgejoClient {
 public:
  // host may carry a port; repo is owner/name and goes into paths unescaped.
  forgejoClient(std::string host, std::string repo, std::string token,
                std::unique_ptr<HttpClient> httpClient);

  // GETs https://<host>/api/v1/<path> (one leading "/" dropped) with the token and
  // decodes an answer below 400 into record; 400 and above gives "HTTP %d: <body>".
  Status get(std::string_view path, listAnswer<workflowRun>& record);
  // The same for the task listing.
  Status get(std::string_view path, listAnswer<ciTask>& record);
  // The same for a pull request.
  Status get(std::string_view path, prResponse& record);

  // The first page (20) of runs whose ref is refs/heads/<branch>.
  Result<std::vector<workflowRun>> runsForBranch(std::string_view branch);
  // The branch's runs, then the recent runs whose pretty ref is "#<pr>".
  Result<std::vector<workflowRun>> runsForPR(int64_t pr, std::string_view branch);
  // The first run the server lists for that user-visible number.
  Result<workflowRun> runByIndex(int64_t run);
  // The tasks of one run, gathered from up to ten pages of the task listing.
  Result<std::vector<ciTask>> tasksForRun(int64_t run);
  // The head branch of a pull request.
  Result<std::string> prBranch(int64_t pr);

 private:
  // The body of an answer below 400, or the error that took its place.
  Result<std::string> fetch(std::string_view path);

  std::string host_;
  std::string repo_;
  std::string token_;
  std::unique_ptr<HttpClient> httpClient_;
};

// The client for host and repo with a fresh HTTP client of default settings.
forgejoClient newForgejoClient(std::string host, std::string repo, std::string token,
                               const HttpOptions& options = {});

}  // namespace tolvar
