#include "forge_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_http.h"
#include "forge_answers.h"
#include "forge_queries.h"

namespace tolvar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::FakeHttp;
using testing::listJson;
using testing::runJson;
using testing::taskJson;
using testing::queries::branchRuns;
using testing::queries::kOpenPulls;
using testing::queries::kPushRuns;
using testing::queries::kRecentRuns;
using testing::queries::kTasks;
using testing::queries::pull;
using testing::queries::runNumbered;
using testing::queries::taskListPage;

const std::string kBase = testing::queries::repoApi("forge.test", "o/r");

// Stubs a path below the repository's on forge.test.
void stubPath(FakeHttp& wire, const std::string& path, std::string body, long status = 200) {
  wire.reply(kBase + path, status, std::move(body));
}

// The URLs requested, without the repository's prefix.
std::vector<std::string> paths(const FakeHttp& wire) {
  std::vector<std::string> out;
  for (const std::string& url : wire.urls())
    out.push_back(url.rfind(kBase, 0) == 0 ? url.substr(kBase.size()) : url);
  return out;
}

ForgeClient clientFor(FakeHttp& wire, std::string host = "forge.test") {
  return ForgeClient(std::move(host), "o/r", "s3cret", wire.client());
}

// A page of tasks, one per run number given, with ids counting down from firstId.
std::string tasksJson(const std::vector<int64_t>& runNumbers, int64_t firstId = 5000) {
  std::vector<std::string> items;
  for (const int64_t run : runNumbers) {
    items.push_back(R"({"id":)" + std::to_string(firstId--) + R"(,"name":"job","run_number":)" +
                    std::to_string(run) + R"(,"status":"success"})");
  }
  return listJson(items);
}

std::vector<int64_t> ids(const std::vector<WorkflowRun>& runs) {
  std::vector<int64_t> out;
  for (const WorkflowRun& r : runs)
    out.push_back(r.id);
  return out;
}

TEST(ForgeRequest, BuildsTheUrlAndSendsOnlyTheTwoHeaders) {
  struct Case {
    std::string host;
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {.host = "forge.test",
       .path = "repos/o/r/pulls/1",
       .url = "https://forge.test/api/v1/repos/o/r/pulls/1"},
      {.host = "forge.test",
       .path = "/repos/o/r/pulls/1",
       .url = "https://forge.test/api/v1/repos/o/r/pulls/1"},
      {.host = "forge.test",
       .path = "//repos/o/r/pulls/1",
       .url = "https://forge.test/api/v1//repos/o/r/pulls/1"},
      {.host = "forge.test", .path = "", .url = "https://forge.test/api/v1/"},
      {.host = "forge.test:8443", .path = "x", .url = "https://forge.test:8443/api/v1/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeHttp wire;
    wire.reply(c.url, 200, "{}");
    ForgeClient client = clientFor(wire, c.host);
    PullRequestAnswer pr;
    EXPECT_FALSE(client.get(c.path, pr));
    ASSERT_EQ(wire.urls().size(), 1u);
    EXPECT_EQ(wire.urls()[0], c.url);
    EXPECT_EQ(wire.requests()[0].headers,
              (HttpHeaders{{"Authorization", "token s3cret"}, {"Accept", "application/json"}}));
  }
}

TEST(ForgeRequest, QueriesUseTheirPathsAndEscapeOnlyTheRef) {
  struct Case {
    std::string name;
    std::function<void(ForgeClient&)> query;
    std::string path;
    std::string body = "{}";
  };
  const Case cases[] = {
      {.name = "branch with slashes",
       .query = [](ForgeClient& c) { c.runsForBranch("feat/foo"); },
       .path = "actions/runs?ref=refs%2Fheads%2Ffeat%2Ffoo&limit=20&page=1"},
      {.name = "space and unreserved",
       .query = [](ForgeClient& c) { c.runsForBranch("a b-c_d.e~f"); },
       .path = "actions/runs?ref=refs%2Fheads%2Fa+b-c_d.e~f&limit=20&page=1"},
      {.name = "multi-byte and reserved",
       .query = [](ForgeClient& c) { c.runsForBranch("f\xC3\xA9&x=1?#%+"); },
       .path = "actions/runs?ref=refs%2Fheads%2Ff%C3%A9%26x%3D1%3F%23%25%2B&limit=20&page=1"},
      {.name = "empty branch",
       .query = [](ForgeClient& c) { c.runsForBranch(""); },
       .path = "actions/runs?ref=refs%2Fheads%2F&limit=20&page=1"},
      {.name = "run by number",
       .query = [](ForgeClient& c) { c.runByIndex(862); },
       .path = "actions/runs?run_number=862&limit=1"},
      {.name = "negative run",
       .query = [](ForgeClient& c) { c.runByIndex(-5); },
       .path = "actions/runs?run_number=-5&limit=1"},
      {.name = "pull request", .query = [](ForgeClient& c) { c.prRefs(42); }, .path = "pulls/42"},
      {.name = "negative pull request",
       .query = [](ForgeClient& c) { c.prRefs(-7); },
       .path = "pulls/-7"},
      {.name = "tasks",
       .query = [](ForgeClient& c) { c.tasksForRun(1); },
       .path = "actions/tasks?limit=50&page=1"},
      {.name = "open pull requests",
       .query = [](ForgeClient& c) { c.openPullRequests(); },
       .path = "pulls?state=open&sort=recentupdate&limit=50&page=1",
       .body = "[]"},
      {.name = "push runs",
       .query = [](ForgeClient& c) { c.recentPushRuns(); },
       .path = "actions/runs?event=push&limit=50&page=1"},
      {.name = "recent runs",
       .query = [](ForgeClient& c) { c.recentRuns(); },
       .path = "actions/runs?limit=50&page=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    stubPath(wire, c.path, c.body);
    ForgeClient client = clientFor(wire);
    c.query(client);
    EXPECT_THAT(paths(wire), ElementsAre(c.path)) << c.name;
  }
}

TEST(ForgeRequest, RepositoryGoesIntoThePathUnescaped) {
  FakeHttp wire;
  wire.reply("https://h/api/v1/repos/my org/re po/pulls/1", 200, "{}");
  ForgeClient client("h", "my org/re po", "t", wire.client());
  client.prRefs(1);
  EXPECT_THAT(wire.urls(), ElementsAre("https://h/api/v1/repos/my org/re po/pulls/1"));
}

TEST(ForgeAnswer, StatusFromFourHundredIsAnErrorWithTheBodyShownSafely) {
  struct Case {
    long status;
    std::string body;
    std::string error;  // empty: decoded
  };
  const Case cases[] = {
      {.status = 200, .body = R"({"head":{"ref":"feat/x"}})"},
      {.status = 399, .body = R"({"head":{"ref":"feat/x"}})"},
      {.status = 302, .body = R"({"head":{"ref":"feat/x"}})"},
      {.status = 400, .body = "Bad input", .error = "HTTP 400: Bad input"},
      {.status = 404,
       .body = R"({"message":"not found"})"
               "\n",
       .error = "HTTP 404: {\"message\":\"not found\"}\n"},
      {.status = 500,
       .body = "  line one\r\nline two\n\n",
       .error = "HTTP 500:   line one\r\nline two\n\n"},
      {.status = 500, .body = "\tone\rtwo\r\r\n", .error = "HTTP 500: \tone^Mtwo^M\r\n"},
      {.status = 502,
       .body = "\x1b]0;owned\x07\x1b[2J\xC2\x9B\xFF",
       .error = "HTTP 502: ^[]0;owned^G^[[2J\\u009b\\xff"},
      {.status = 503, .body = "", .error = "HTTP 503: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FakeHttp wire;
    stubPath(wire, pull(1), c.body, c.status);
    ForgeClient client = clientFor(wire);
    Result<PullRequestAnswer> branch = client.prRefs(1);
    if (c.error.empty()) {
      ASSERT_TRUE(branch) << c.status << ": " << branch.error().message;
      EXPECT_EQ(branch->head.ref, "feat/x");
    } else {
      ASSERT_FALSE(branch) << c.status;
      EXPECT_EQ(branch.error().message, c.error);
    }
  }
}

TEST(ForgeAnswer, LeavesTheRecordUntouchedOnError) {
  FakeHttp wire;
  wire.reply("https://forge.test/api/v1/x", 500, "nope");
  wire.reply("https://forge.test/api/v1/y", 200, R"({"head":{"ref":7}})");
  ForgeClient client = clientFor(wire);
  PullRequestAnswer pr;
  pr.head.ref = "kept";
  EXPECT_TRUE(client.get("x", pr));
  EXPECT_TRUE(client.get("y", pr));
  EXPECT_EQ(pr.head.ref, "kept");
}

TEST(ForgeAnswer, TransportErrorsPassUpUnchanged) {
  FakeHttp wire;
  wire.fail(kBase + pull(3),
            "Get \"https://forge.test/api/v1/repos/o/r/pulls/3\": connection refused");
  ForgeClient client = clientFor(wire);
  Result<PullRequestAnswer> branch = client.prRefs(3);
  ASSERT_FALSE(branch);
  EXPECT_EQ(branch.error().message,
            "Get \"https://forge.test/api/v1/repos/o/r/pulls/3\": connection refused");
}

TEST(ForgeQueries, RunsForBranchKeepsTheServersOrderAndDoesNotFilter) {
  FakeHttp wire;
  stubPath(wire, branchRuns("main"),
           listJson({runJson(3, 3, "other"), runJson(1, 1, "main"), runJson(2, 2, "#5")}));
  Result<std::vector<WorkflowRun>> runs = clientFor(wire).runsForBranch("main");
  ASSERT_TRUE(runs);
  EXPECT_THAT(ids(*runs), ElementsAre(3, 1, 2));
}

TEST(ForgeQueries, RunsForPrMergesBranchRunsWithRecentRunsOfThePr) {
  struct Case {
    std::string name;
    std::vector<std::string> branch;
    std::vector<std::string> recent;
    std::vector<int64_t> ids;
  };
  const std::string A = runJson(10, 1, "feat/x"), B = runJson(11, 2, "feat/x");
  const std::string C = runJson(12, 3, "#42"), D = runJson(13, 4, "#7");
  const Case cases[] = {
      {.name = "branch first, then new pr runs",
       .branch = {A, B},
       .recent = {C, A, D},
       .ids = {10, 11, 12}},
      {.name = "both empty"},
      {.name = "only recent", .recent = {D, C}, .ids = {12}},
      {.name = "branch repeats stay", .branch = {A, A}, .ids = {10, 10}},
      {.name = "recent run whose id came with the branch",
       .branch = {A},
       .recent = {runJson(10, 1, "#42")},
       .ids = {10}},
      {.name = "recent repeats are dropped", .recent = {C, C}, .ids = {12}},
      {.name = "#420 is not #42", .recent = {runJson(14, 5, "#420"), runJson(15, 6, "#4")}},
      {.name = "#42 with more text is not #42",
       .recent = {runJson(16, 7, "#42 "), runJson(17, 8, "42")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    stubPath(wire, branchRuns("feat%2Fx"), listJson(c.branch));
    stubPath(wire, kRecentRuns, listJson(c.recent));
    Result<std::vector<WorkflowRun>> runs = clientFor(wire).runsForPR(42, "feat/x");
    ASSERT_TRUE(runs) << c.name;
    EXPECT_EQ(ids(*runs), c.ids) << c.name;
    EXPECT_THAT(paths(wire), ElementsAre(branchRuns("feat%2Fx"), kRecentRuns)) << c.name;
  }
}

// A pull request from a fork has no branch of ours: only the recent runs are asked for.
TEST(ForgeQueries, RunsForPrWithoutABranchAsksOnlyForTheRecentRuns) {
  FakeHttp wire;
  stubPath(wire, kRecentRuns,
           listJson({runJson(12, 3, "#42"), runJson(11, 2, "main"), runJson(10, 1, "#42")}));
  Result<std::vector<WorkflowRun>> runs = clientFor(wire).runsForPR(42, std::nullopt);
  ASSERT_TRUE(runs);
  EXPECT_THAT(ids(*runs), ElementsAre(12, 10));
  EXPECT_THAT(paths(wire), ElementsAre(kRecentRuns));

  FakeHttp failing;
  stubPath(failing, kRecentRuns, "down", 502);
  runs = clientFor(failing).runsForPR(42, std::nullopt);
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().message, "HTTP 502: down");
}

TEST(ForgeQueries, RunsForPrFailsWithEitherRequest) {
  FakeHttp first;
  stubPath(first, branchRuns("b"), "down", 502);
  Result<std::vector<WorkflowRun>> runs = clientFor(first).runsForPR(1, "b");
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().message, "HTTP 502: down");
  EXPECT_EQ(first.urls().size(), 1u);

  FakeHttp second;
  stubPath(second, branchRuns("b"), listJson({runJson(1, 1, "b")}));
  stubPath(second, kRecentRuns, "{", 200);
  runs = clientFor(second).runsForPR(1, "b");
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().message, "JSON: incomplete JSON");
}

TEST(ForgeQueries, RunByIndexTakesTheFirstListedRun) {
  FakeHttp wire;
  stubPath(wire, runNumbered(862), listJson({runJson(7, 900, "main"), runJson(8, 862, "main")}));
  stubPath(wire, runNumbered(-3), listJson({}));
  stubPath(wire, runNumbered(5), "gone", 404);
  ForgeClient client = clientFor(wire);

  Result<WorkflowRun> run = client.runByIndex(862);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->id, 7);
  EXPECT_EQ(run->indexInRepo, 900);

  run = client.runByIndex(-3);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "run -3 not found");

  run = client.runByIndex(5);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "HTTP 404: gone");
}

TEST(ForgeQueries, PrBranchIsTheHeadRefOrEmpty) {
  struct Case {
    std::string body;
    std::string branch;
  };
  const Case cases[] = {
      {R"({"number":42,"head":{"ref":"feat/foo","sha":"abc"},"base":{"ref":"main"}})", "feat/foo"},
      {R"({"number":42})", ""},
      {R"({"head":null})", ""},
      {R"({"head":{}})", ""},
      {R"({"head":{"ref":null}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeHttp wire;
    stubPath(wire, pull(42), c.body);
    Result<PullRequestAnswer> branch = clientFor(wire).prRefs(42);
    ASSERT_TRUE(branch) << c.body;
    EXPECT_EQ(branch->head.ref, c.branch) << c.body;
  }
}

TEST(ForgeQueries, PrRefsTellAForkFromThisRepository) {
  struct Case {
    std::string body;
    std::string branch;
    std::optional<int64_t> head, base;
    bool fork = false;
  };
  const Case cases[] = {
      {.body = R"({"head":{"ref":"feat/foo","repo_id":17},"base":{"ref":"main","repo_id":17}})",
       .branch = "feat/foo",
       .head = 17,
       .base = 17},
      {.body = R"({"head":{"label":"forker:main","ref":"main","repo_id":29,"repo":{"id":29}},)"
               R"("base":{"ref":"main","repo_id":17}})",
       .branch = "main",
       .head = 29,
       .base = 17,
       .fork = true},
      // AGit flow, or a deleted head branch: the pull ref, in this repository.
      {.body =
           R"({"head":{"label":"","ref":"refs/pull/45/head","repo_id":17},"base":{"repo_id":17}})",
       .branch = "refs/pull/45/head",
       .head = 17,
       .base = 17},
      // Only both ids tell a fork.
      {.body = R"({"head":{"ref":"main","repo_id":29}})", .branch = "main", .head = 29},
      {.body = R"({"head":{"ref":"main"},"base":{"repo_id":17}})", .branch = "main", .base = 17},
      {.body = R"({"head":{"ref":"main","repo_id":null},"base":{"repo_id":17}})",
       .branch = "main",
       .base = 17},
      {.body = R"({"head":{"ref":"x","repo_id":0},"base":{"repo_id":17}})",
       .branch = "x",
       .head = 0,
       .base = 17,
       .fork = true},
      {.body = "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeHttp wire;
    stubPath(wire, pull(42), c.body);
    Result<PullRequestAnswer> refs = clientFor(wire).prRefs(42);
    ASSERT_TRUE(refs);
    EXPECT_EQ(refs->head.ref, c.branch);
    EXPECT_EQ(refs->head.repoId, c.head);
    EXPECT_EQ(refs->base.repoId, c.base);
    EXPECT_EQ(refs->fromFork(), c.fork);
  }
  const std::pair<std::string, std::string> bad[] = {
      {R"({"head":{"ref":"x","repo_id":"29"}})",
       "JSON: head.repo_id: want a signed 64-bit integer, got string"},
      {R"({"head":{"ref":"x"},"base":"main"})", "JSON: base: want an object, got string"},
  };
  for (const auto& [body, error] : bad) {
    FakeHttp wire;
    stubPath(wire, pull(42), body);
    Result<PullRequestAnswer> refs = clientFor(wire).prRefs(42);
    ASSERT_FALSE(refs) << body;
    EXPECT_EQ(refs.error().message, error);
  }
}

// The run numbers of a full page whose last task belongs to run last.
std::vector<int64_t> fullPage(int64_t fill, int64_t last) {
  std::vector<int64_t> page(49, fill);
  page.push_back(last);
  return page;
}

TEST(ForgeQueries, TasksForRunPagesUntilOneOfTheStopRules) {
  struct Case {
    std::string name;
    std::vector<std::vector<int64_t>> pages;  // run numbers of the tasks, page by page
    size_t requests = 0;
    size_t found = 0;  // tasks of run 862 in the result
  };
  const Case cases[] = {
      {.name = "empty first page", .pages = {{}}, .requests = 1, .found = 0},
      {.name = "short page", .pages = {std::vector<int64_t>(49, 862)}, .requests = 1, .found = 49},
      {.name = "full page ending at 762 goes on",
       .pages = {fullPage(862, 762), {862}},
       .requests = 2,
       .found = 50},
      {.name = "full page ending at 761 stops",
       .pages = {fullPage(862, 761)},
       .requests = 1,
       .found = 49},
      {.name = "matching tasks on the last page count",
       .pages = {fullPage(900, 900), {862, 862, 1}},
       .requests = 2,
       .found = 2},
      {.name = "an empty page after full ones",
       .pages = {fullPage(862, 862), {}},
       .requests = 2,
       .found = 50},
      {.name = "ten full pages and no more",
       .pages = std::vector<std::vector<int64_t>>(10, fullPage(862, 862)),
       .requests = 10,
       .found = 500},
      {.name = "newer runs first, then the run",
       .pages = {fullPage(900, 870), fullPage(862, 761)},
       .requests = 2,
       .found = 49},
      // A page of more than it was asked for: the first 50 are examined, the last of
      // them decides, and a task beyond them is never seen.
      {.name = "only the first 50 of a long page",
       .pages = {std::vector<int64_t>(60, 862), {862}},
       .requests = 2,
       .found = 51},
      {.name = "the 50th decides the stop",
       .pages = {[] {
         std::vector<int64_t> p = fullPage(862, 761);
         p.push_back(862);
         return p;
       }()},
       .requests = 1,
       .found = 49},
      {.name = "ten long pages hold 500 at most",
       .pages = std::vector<std::vector<int64_t>>(10, std::vector<int64_t>(200, 862)),
       .requests = 10,
       .found = 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      stubPath(wire, taskListPage(static_cast<int64_t>(i + 1)),
               tasksJson(c.pages[i], 10000 - static_cast<int64_t>(i) * 100));
    }
    Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(862);
    ASSERT_TRUE(tasks) << c.name << ": " << tasks.error().message;
    EXPECT_EQ(wire.urls().size(), c.requests) << c.name;
    EXPECT_EQ(tasks->size(), c.found) << c.name;
    for (size_t i = 0; i < wire.urls().size(); ++i)
      EXPECT_EQ(paths(wire)[i], taskListPage(static_cast<int64_t>(i + 1))) << c.name;
    for (const Task& t : *tasks)
      EXPECT_EQ(t.runNumber, 862) << c.name;
  }
}

TEST(ForgeQueries, EveryQueryKeepsAtMostWhatItAskedFor) {
  std::vector<std::string> many;
  for (int64_t i = 0; i < 70; ++i)
    many.push_back(runJson(1000 - i, 900 - i, "main"));
  FakeHttp wire;
  stubPath(wire, branchRuns("main"), listJson(many));
  stubPath(wire, kPushRuns, listJson(many));
  stubPath(wire, runNumbered(5), listJson(many));
  std::string pulls = "[";
  for (int i = 0; i < 70; ++i)
    pulls += (i ? "," : "") + std::string(R"({"number":)") + std::to_string(i) + "}";
  stubPath(wire, kOpenPulls, pulls + "]");
  ForgeClient client = clientFor(wire);
  EXPECT_EQ(client.runsForBranch("main")->size(), 20u);
  EXPECT_EQ(client.recentPushRuns()->size(), 50u);
  EXPECT_EQ(client.runByIndex(5)->id, 1000);
  EXPECT_EQ(client.openPullRequests()->size(), 50u);
}

TEST(ForgeQueries, TasksForRunKeepsPageOrder) {
  FakeHttp wire;
  stubPath(wire, taskListPage(1), tasksJson(fullPage(5, 5), 300));
  stubPath(wire, taskListPage(2), tasksJson({5, 4}, 200));
  Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(5);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 51u);
  EXPECT_EQ(tasks->front().id, 300);
  EXPECT_EQ((*tasks)[49].id, 251);
  EXPECT_EQ(tasks->back().id, 200);
}

TEST(ForgeQueries, TasksForRunDropsEarlierPagesWhenOneFails) {
  FakeHttp wire;
  stubPath(wire, taskListPage(1), tasksJson(fullPage(862, 862)));
  stubPath(wire, taskListPage(2), tasksJson(fullPage(862, 862)));
  stubPath(wire, taskListPage(3), "oops", 500);
  Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(862);
  ASSERT_FALSE(tasks);
  EXPECT_EQ(tasks.error().message, "HTTP 500: oops");
  EXPECT_EQ(wire.urls().size(), 3u);
}

TEST(ForgeQueries, TasksForRunComparesAsSignedNumbers) {
  // Run -3: a last task of run -104 is below -103 and ends the paging.
  FakeHttp wire;
  stubPath(wire, taskListPage(1), tasksJson(fullPage(-3, -104)));
  Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(-3);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 49u);
  EXPECT_EQ(wire.urls().size(), 1u);

  // The lowest run: "run minus 100" wraps as 64-bit arithmetic does, without
  // undefined behaviour, so any last task lies below it and page 1 is the last.
  FakeHttp lowest;
  stubPath(lowest, taskListPage(1), tasksJson(fullPage(INT64_MIN, INT64_MIN)));
  tasks = clientFor(lowest).tasksForRun(INT64_MIN);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 50u);
  EXPECT_EQ(lowest.urls().size(), 1u);
}

TEST(ForgeQueries, OpenPullRequestsAreTheArrayInItsOrder) {
  FakeHttp wire;
  stubPath(wire, kOpenPulls,
           R"([{"id":543,"number":43,"title":"Cache \u2192 faster","state":"open",
              "head":{"label":"feat/cache","ref":"feat/cache","sha":"1"},"base":{"ref":"main"}},
             {"number":42,"title":null},
             null,
             {"number":7,"head":{"ref":null}}])");
  Result<std::vector<PullRequest>> pulls = clientFor(wire).openPullRequests();
  ASSERT_TRUE(pulls) << pulls.error().message;
  ASSERT_EQ(pulls->size(), 4u);
  EXPECT_EQ((*pulls)[0].number, 43);
  EXPECT_EQ((*pulls)[0].title, "Cache \xE2\x86\x92 faster");
  EXPECT_EQ((*pulls)[0].head.ref, "feat/cache");
  EXPECT_EQ((*pulls)[1].number, 42);
  EXPECT_EQ((*pulls)[1].title, "");
  EXPECT_EQ((*pulls)[2].number, 0);
  EXPECT_EQ((*pulls)[3].head.ref, "");
}

// The token masked in whatever the server sends back, and error bodies bounded.
constexpr const char* kLongToken = "9f8e7d6c5b4a39281706f5e4d3c2b1a098765432";

ForgeClient maskingClient(FakeHttp& wire) {
  return ForgeClient("forge.test", "o/r", kLongToken, wire.client());
}

std::string withToken(const std::string& before, const std::string& token,
                      const std::string& after) {
  return before + token + after;
}

std::string upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

TEST(ForgeTokenMask, ErrorsNeverShowTheToken) {
  const std::string token = kLongToken;
  struct Case {
    std::string name;
    std::function<void(FakeHttp&)> stub;
    std::string error;
  };
  const Case cases[] = {
      {.name = "Forgejo v15's unknown token",
       .stub =
           [&](FakeHttp& w) {
             stubPath(w, pull(1),
                      withToken(R"({"message":"access token does not exist [sha: )", token,
                                R"(]","url":"https://forge.test/api/swagger"})"
                                "\n"),
                      401);
           },
       .error = "HTTP 401: {\"message\":\"access token does not exist [sha: <token>]\","
                "\"url\":\"https://forge.test/api/swagger\"}\n"},
      {.name = "in upper case, in a 403",
       .stub =
           [&](FakeHttp& w) {
             stubPath(w, pull(1), withToken("no scope for ", upper(token), "\n"), 403);
           },
       .error = "HTTP 403: no scope for <token>\n"},
      {.name = "an HTML page of a 500",
       .stub =
           [&](FakeHttp& w) {
             stubPath(w, pull(1), withToken("<html>\r\n<p>token ", token, "</p>\r\n</html>\r\n"),
                      500);
           },
       .error = "HTTP 500: <html>\r\n<p>token <token></p>\r\n</html>\r\n"},
      {.name = "the library quoting a redirect's target",
       .stub =
           [&](FakeHttp& w) {
             w.fail(kBase + pull(1),
                    withToken("Get \"https://forge.test/api/v1/repos/o/r/pulls/1\": redirect to "
                              "\"http://elsewhere/?t=",
                              token, "\" refused, only https is allowed"));
           },
       .error = "Get \"https://forge.test/api/v1/repos/o/r/pulls/1\": redirect to "
                "\"http://elsewhere/?t=<token>\" refused, only https is allowed"},
      {.name = "a JSON error on a body cut short after the token",
       .stub =
           [&](FakeHttp& w) {
             stubPath(w, pull(1), withToken("{\"head\":{\"ref\":\"", token, ""));
           },
       .error = "JSON: incomplete JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    c.stub(wire);
    Result<PullRequestAnswer> pr = maskingClient(wire).prRefs(1);
    ASSERT_FALSE(pr);
    EXPECT_EQ(pr.error().message, c.error);
  }
}

TEST(ForgeTokenMask, RecordTextsNeverShowTheToken) {
  const std::string token = kLongToken;
  FakeHttp wire;
  stubPath(wire, runNumbered(3),
           listJson({runJson(1, 3, withToken("feat/", token, ""), withToken("leak ", token, "!"),
                             token)}));
  stubPath(wire, kTasks, listJson({taskJson(7, withToken("job ", token, ""), 3, "success")}));
  stubPath(wire, pull(1),
           withToken(R"({"head":{"ref":")", token, R"(","repo_id":1},"base":{"ref":"main"}})"));
  stubPath(wire, kOpenPulls,
           withToken(R"([{"number":1,"title":"\u0022)", token, R"(\u0022","head":{"ref":"x"}}])"));
  ForgeClient client = maskingClient(wire);

  Result<WorkflowRun> run = client.runByIndex(3);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->prettyRef, "feat/<token>");
  EXPECT_EQ(run->title, "leak <token>!");
  EXPECT_EQ(run->status, "<token>");
  Result<std::vector<Task>> tasks = client.tasksForRun(3);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ((*tasks)[0].name, "job <token>");
  Result<PullRequestAnswer> pr = client.prRefs(1);
  ASSERT_TRUE(pr);
  EXPECT_EQ(pr->head.ref, "<token>");
  EXPECT_EQ(pr->head.repoId, 1);
  Result<std::vector<PullRequest>> pulls = client.openPullRequests();
  ASSERT_TRUE(pulls);
  ASSERT_EQ(pulls->size(), 1u);
  EXPECT_EQ((*pulls)[0].title, "\"<token>\"");
}

TEST(ForgeTokenMask, AFieldCutAtItsBoundShowsNoStartOfTheToken) {
  const std::string token = kLongToken;
  // The title's bound falls ten bytes into the token.
  const std::string title = std::string(kMaxFieldBytes - 10, 't') + token;
  FakeHttp wire;
  stubPath(wire, runNumbered(3), listJson({runJson(1, 3, "main", title)}));
  Result<WorkflowRun> run = maskingClient(wire).runByIndex(3);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->title, std::string(kMaxFieldBytes - 10, 't') + "<token>");
}

TEST(ForgeTokenMask, ShortTokensAreNotLookedFor) {
  // Seven bytes may well be a word of the text: masking it would garble it.
  FakeHttp wire;
  stubPath(wire, pull(1), "token abcdefg\n", 401);
  Result<PullRequestAnswer> pr =
      ForgeClient("forge.test", "o/r", "abcdefg", wire.client()).prRefs(1);
  ASSERT_FALSE(pr);
  EXPECT_EQ(pr.error().message, "HTTP 401: token abcdefg\n");
}

TEST(ForgeErrorBody, ShowsTheFirst64KiBThenHowMuchWasLeftOut) {
  const std::string token = kLongToken;
  const size_t k = kMaxShownBodyBytes;
  const std::string e = "\xC3\xA9";
  struct Case {
    std::string name;
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {.name = "a body of exactly the bound",
       .body = std::string(k - 1, 'a') + "\n",
       .shown = std::string(k - 1, 'a') + "\n"},
      {.name = "one byte more",
       .body = std::string(k, 'a') + "b",
       .shown = std::string(k, 'a') + "\n(1 more bytes not shown)"},
      {.name = "bytes that are not UTF-8",
       .body = std::string(3 * k, '\xFF'),
       .shown =
           [&] {
             std::string shown;
             for (size_t i = 0; i < k; ++i)
               shown += "\\xff";
             return shown + "\n(" + std::to_string(2 * k) + " more bytes not shown)";
           }()},
      {.name = "a character across the bound",
       .body = std::string(k - 1, 'a') + e + "zz",
       .shown = std::string(k - 1, 'a') + "\n(4 more bytes not shown)"},
      {.name = "a CR LF across the bound",
       .body = std::string(k - 1, 'a') + "\r\nzz",
       .shown = std::string(k - 1, 'a') + "\n(4 more bytes not shown)"},
      {.name = "lines before the bound",
       .body = std::string(k - 2, 'a') + "\n" + "zzzz",
       .shown = std::string(k - 2, 'a') + "\nz\n(3 more bytes not shown)"},
      {.name = "the token across the bound",
       .body = std::string(k - 5, 'a') + token + "zz",
       .shown = std::string(k - 5, 'a') + "<token>\n(" + std::to_string(token.size() - 5 + 2) +
                " more bytes not shown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    stubPath(wire, pull(1), c.body, 503);
    Result<PullRequestAnswer> pr = maskingClient(wire).prRefs(1);
    ASSERT_FALSE(pr);
    EXPECT_EQ(pr.error().message, "HTTP 503: " + c.shown);
  }
}

}  // namespace
}  // namespace tolvar
