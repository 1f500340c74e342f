#include "ci_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tolvar {
namespace {

const std::string kApi = "https://forge.test/api/v1/repos/o/r/";

// Serves canned answers by URL and records what was asked, in order. Every
// stub must be used: a stub nobody asked for means the mode took a wrong turn.
class StubHttp : public HttpClient {
 public:
  StubHttp(std::map<std::string, HttpResponse> stubs, std::vector<std::string>* asked)
      : stubs_(std::move(stubs)), asked_(asked) {}
  Result<HttpResponse> get(const std::string& url, const HttpHeaders&) override {
    asked_->push_back(url);
    auto it = stubs_.find(url);
    if (it == stubs_.end())
      return Error{"Get \"" + url + "\": no stub"};
    return it->second;
  }

 private:
  std::map<std::string, HttpResponse> stubs_;
  std::vector<std::string>* asked_;
};

std::string runJson(int64_t id, int64_t index, const std::string& ref, const std::string& title,
                    const std::string& status) {
  return R"({"id":)" + std::to_string(id) + R"(,"index_in_repo":)" + std::to_string(index) +
         R"(,"prettyref":")" + ref + R"(","title":")" + title + R"(","status":")" + status +
         R"(","event":"push"})";
}

std::string taskJson(int64_t id, const std::string& name, int64_t run, const std::string& status) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","run_number":)" +
         std::to_string(run) + R"(,"status":")" + status + R"("})";
}

std::string list(const std::vector<std::string>& items) {
  std::string out = R"({"workflow_runs":[)";
  for (size_t i = 0; i < items.size(); ++i)
    out += (i ? "," : "") + items[i];
  return out + "]}";
}

struct Outcome {
  std::string out;
  std::string err;
  std::string error;  // empty: success
  std::vector<std::string> asked;
  std::vector<int64_t> fetched;
};

struct Fixture {
  std::string envToken = "t0k";
  std::string teaToken;
  std::map<std::string, HttpResponse> stubs;
  std::map<int64_t, Result<std::string>> logs;

  Outcome run(const LogsOptions& options) {
    Outcome o;
    StringWriter out, err;
    LogsDeps deps{
        [this](const char* name) { return std::string(name) == "FORGEJO_TOKEN" ? envToken : ""; },
        [this](std::string_view) { return teaToken; },
        [this, &o](long) { return std::make_unique<StubHttp>(stubs, &o.asked); },
        [] { return int64_t{0}; },
        [this, &o](const LogLocation&, int64_t id) -> Result<ChunkedBuffer> {
          o.fetched.push_back(id);
          auto it = logs.find(id);
          if (it == logs.end())
            return Error{"no log stub"};
          if (!it->second)
            return it->second.error();
          ChunkedBuffer b;
          b.append(it->second.value());
          return b;
        },
    };
    Status status = runLogs(options, deps, out, err);
    for (const auto& [url, answer] : stubs) {
      EXPECT_NE(std::find(o.asked.begin(), o.asked.end(), url), o.asked.end())
          << "stub never used: " << url;
    }
    o.out = out.text();
    o.err = err.text();
    o.error = status ? status->message : "";
    return o;
  }
};

LogsOptions base() {
  LogsOptions o;
  o.host = "forge.test";
  o.repo = "o/r";
  return o;
}

const std::string kRunsHeader =
    "INDEX  STATUS       REF            EVENT      TITLE\n" + std::string(90, '-') + "\n";
const std::string kTasksHeader = "TASK_ID  STATUS       NAME\n" + std::string(60, '-') + "\n";
const std::string kRunsHint =
    "\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n";

TEST(LogsAction, NoTokenAnywhereFailsBeforeAnyWork) {
  for (bool singleTask : {false, true}) {
    Fixture f;
    f.envToken = "";
    LogsOptions o = base();
    if (singleTask)
      o.task = 1326, o.logs = true;
    Outcome r = f.run(o);
    EXPECT_EQ(r.error, "no token found; set FORGEJO_TOKEN or configure tea");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.asked.empty());
    EXPECT_TRUE(r.fetched.empty());
  }
}

TEST(LogsAction, EmptyEnvironmentTokenFallsBackToTea) {
  Fixture f;
  f.envToken = "";
  f.teaToken = "from-tea";
  f.stubs[kApi + "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1"] = {200, list({})};
  Outcome r = f.run(base());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "no runs found\n");
}

TEST(LogsAction, DefaultBranchListing) {
  Fixture f;
  f.stubs[kApi + "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1"] = {
      200, list({runJson(9, 862, "main", "Fix the build", "success")})};
  Outcome r = f.run(base());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, kRunsHeader + "862    success      main           push       Fix the build\n" +
                       kRunsHint);
}

TEST(LogsAction, PullRequestListingLooksUpTheBranchAndPrintsTheArrowLineFirst) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  f.stubs[kApi + "pulls/42"] = {200, R"({"head":{"ref":"feat/x"}})"};
  f.stubs[kApi + "actions/runs?ref=refs%2Fheads%2Ffeat%2Fx&limit=20&page=1"] = {
      200, list({runJson(1, 5, "feat/x", "a", "success")})};
  f.stubs[kApi + "actions/runs?limit=50&page=1"] = {500, "boom"};
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "fetching runs: HTTP 500: boom");
  EXPECT_EQ(r.out, "PR #42 \u2192 branch: feat/x\n\n");
  EXPECT_EQ(r.asked.size(), 3u);
}

TEST(LogsAction, PullRequestWithBranchSkipsTheLookup) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  o.branch = "feat/foo";
  f.stubs[kApi + "actions/runs?ref=refs%2Fheads%2Ffeat%2Ffoo&limit=20&page=1"] = {200, list({})};
  f.stubs[kApi + "actions/runs?limit=50&page=1"] = {200, list({})};
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "PR #42 \u2192 branch: feat/foo\n\nno runs found\n");
  EXPECT_EQ(r.asked.front(), kApi + "actions/runs?ref=refs%2Fheads%2Ffeat%2Ffoo&limit=20&page=1");
}

TEST(LogsAction, NonPositivePullRequestIsIgnored) {
  for (int64_t pr : {0, -5}) {
    Fixture f;
    LogsOptions o = base();
    o.pr = pr;
    f.stubs[kApi + "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1"] = {200, list({})};
    Outcome r = f.run(o);
    EXPECT_EQ(r.out, "no runs found\n");
    EXPECT_EQ(r.asked.size(), 1u);
  }
}

TEST(LogsAction, FailedPullRequestLookupEndsEvenTheTaskModes) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  o.run = 862;
  f.stubs[kApi + "pulls/42"] = {404, "{\"message\":\"not found\"}\n"};
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "fetching PR: HTTP 404: {\"message\":\"not found\"}\n");
  EXPECT_EQ(r.asked.size(), 1u);
}

TEST(LogsAction, TaskListingWithAndWithoutRunHeader) {
  for (bool runFound : {true, false}) {
    Fixture f;
    LogsOptions o = base();
    o.run = 862;
    o.task = 1326;  // ignored without --logs
    f.stubs[kApi + "actions/tasks?limit=50&page=1"] = {
        200, list({taskJson(1326, "build", 862, "failure"), taskJson(1325, "lint", 861, "ok")})};
    f.stubs[kApi + "actions/runs?run_number=862&limit=1"] = {
        200, runFound ? list({runJson(9, 862, "main", "Fix", "failure")}) : list({})};
    Outcome r = f.run(o);
    const std::string header = runFound ? "Run 862: failure [main] Fix\n\n" : "";
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, header + kTasksHeader + "1326     failure      build\n" +
                         "\nUse --run 862 --logs to print all logs, or --task <TASK_ID> --logs "
                         "for one task.\n");
    EXPECT_EQ(r.asked, (std::vector<std::string>{kApi + "actions/tasks?limit=50&page=1",
                                                 kApi + "actions/runs?run_number=862&limit=1"}));
  }
}

TEST(LogsAction, RunWithoutTasks) {
  for (bool logs : {false, true}) {
    Fixture f;
    LogsOptions o = base();
    o.run = -3;
    o.logs = logs;
    f.stubs[kApi + "actions/tasks?limit=50&page=1"] = {200, list({})};
    Outcome r = f.run(o);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, "no tasks found for run -3\n");
  }
}

TEST(LogsAction, TaskQueryFailure) {
  Fixture f;
  LogsOptions o = base();
  o.run = 862;
  f.stubs[kApi + "actions/tasks?limit=50&page=1"] = {200, ""};
  Outcome r = f.run(o);
  EXPECT_EQ(r.error.rfind("fetching tasks: ", 0), 0u) << r.error;
  EXPECT_EQ(r.out, "");
}

TEST(LogsAction, SingleTaskLogIsPrintedAsIsWithoutAnyRequest) {
  Fixture f;
  LogsOptions o = base();
  o.task = -5;
  o.logs = true;
  o.run = 862;
  o.pr = 42;
  f.logs.emplace(-5, std::string("line 1\nno final break"));
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "line 1\nno final break");
  EXPECT_TRUE(r.asked.empty());
  EXPECT_EQ(r.fetched, std::vector<int64_t>{-5});
}

TEST(LogsAction, SingleTaskFailureIsReturnedUnchanged) {
  Fixture f;
  LogsOptions o = base();
  o.task = 7;
  o.logs = true;
  f.logs.emplace(7, Error{"zstd decompress: exit status 1"});
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "zstd decompress: exit status 1");
  EXPECT_EQ(r.out, "");
}

TEST(LogsAction, AllTasksModeReportsAFailedFetchAndGoesOn) {
  Fixture f;
  LogsOptions o = base();
  o.run = 862;
  o.logs = true;
  f.stubs[kApi + "actions/tasks?limit=50&page=1"] = {
      200, list({taskJson(3, "a", 862, "success"), taskJson(2, "b", 862, "failure"),
                 taskJson(1, "c", 862, "success")})};
  f.logs.emplace(3, std::string("log a\n"));
  f.logs.emplace(2, Error{"kubectl exec cat /x: exit status 1"});
  f.logs.emplace(1, std::string(""));
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out,
            "=== Task 3: a [success] ===\nlog a\n\n"
            "=== Task 2: b [failure] ===\n"
            "=== Task 1: c [success] ===\n\n");
  EXPECT_EQ(r.err, "  error fetching logs: kubectl exec cat /x: exit status 1\n");
  EXPECT_EQ(r.asked.size(), 1u);  // no run header lookup in this mode
}

TEST(LogsAction, ZeroTaskWithLogsAndNoRunIsARunListing) {
  Fixture f;
  LogsOptions o = base();
  o.logs = true;
  o.branch = "dev";
  f.stubs[kApi + "actions/runs?ref=refs%2Fheads%2Fdev&limit=20&page=1"] = {200, list({})};
  Outcome r = f.run(o);
  EXPECT_EQ(r.out, "no runs found\n");
  EXPECT_TRUE(r.fetched.empty());
}

}  // namespace
}  // namespace tolvar
