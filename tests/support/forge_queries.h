#pragma once

// The queries of the forge client as the unit tests stub and check them, each written
// once: a target below a repository's API root, which repoApi (with the host) or
// repoPath (any host) puts in front.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvar::testing::queries {

// "/api/v1/repos/OWNER/NAME/".
inline std::string repoPath(std::string_view repo) {
  return "/api/v1/repos/" + std::string(repo) + "/";
}

// "https://HOST/api/v1/repos/OWNER/NAME/".
inline std::string repoApi(std::string_view host, std::string_view repo) {
  return "https://" + std::string(host) + repoPath(repo);
}

// The runs of one branch, a page of 20; the branch as a query value escapes it
// ("feat%2Fx").
inline std::string branchRuns(std::string_view escapedBranch) {
  return "actions/runs?ref=refs%2Fheads%2F" + std::string(escapedBranch) + "&limit=20&page=1";
}

// The recent runs of any branch and event, a page of 50: a pull request's own #N runs.
inline const std::string kRecentRuns = "actions/runs?limit=50&page=1";

// The recent push runs, a page of 50: the branches completion offers.
inline const std::string kPushRuns = "actions/runs?event=push&limit=50&page=1";

// The one run with that number: the header of the task listing.
inline std::string runNumbered(int64_t index) {
  return "actions/runs?run_number=" + std::to_string(index) + "&limit=1";
}

// A page of 50 tasks, of every run, and the first of them.
inline std::string taskListPage(int64_t page) {
  return "actions/tasks?limit=50&page=" + std::to_string(page);
}
inline const std::string kTasks = taskListPage(1);

// One pull request.
inline std::string pull(int64_t number) {
  return "pulls/" + std::to_string(number);
}

// The open pull requests, last updated first, a page of 50.
inline const std::string kOpenPulls = "pulls?state=open&sort=recentupdate&limit=50&page=1";

}  // namespace tolvar::testing::queries
