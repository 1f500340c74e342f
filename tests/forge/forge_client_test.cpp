/*
 * Checks ForgeClient against scripted HTTP answers: what it asks for, how it reads the reply and
 * what it lets through to the caller. A test stubs full URLs on a FakeHttp, runs queries through a
 * client built on wire.client(), then inspects the result and often the list of requested URLs.
 * Stubs must be set before the query that needs them. The JSON builders place run numbers and ids
 * right at the edge of a paging or merging rule. Later tests use a long token, look for it in
 * errors and records, and measure how much of an error body is shown.
 */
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

namespace tolvar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kBase = "https://forge.test/api/v1/repos/o/r/";

using testing::FakeHttp;
using testing::listJson;
using testing::runJson;
using testing::taskJson;

// Stubs a path below the repository's on forge.test.
void stubPath(FakeHttp& wire, const std::string& path, std::string body, long status = 200) {
  wire.reply(kBase + path, status, std::move(body));
}

// The URLs requested, without the repository's prefix.
std::vector<std::string> paths(const FakeHttp& wire) {
  std::vector<std::string> out;
  // A URL outside the prefix is kept whole, so a request to a wrong host or repository shows up in
  // the comparison.
  for (const std::string& url : wire.urls())
    out.push_back(url.rfind(kBase, 0) == 0 ? url.substr(std::string(kBase).size()) : url);
  return out;
}

ForgeClient clientFor(FakeHttp& wire, std::string host = "forge.test") {
  return ForgeClient(std::move(host), "o/r", "s3cret", wire.client());
}

// A page of tasks, one per run number given, with ids counting down from firstId.
std::string tasksJson(const std::vector<int64_t>& runNumbers, int64_t firstId = 5000) {
  std::vector<std::string> items;
  for (const int64_t run : runNumbers) {
    // firstId goes down once per task, so tasksJson({5, 4}, 200) gives a task 200 of run 5 and a
    // task 199 of run 4.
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

std::string tasksPath(int page) {
  return "actions/tasks?limit=50&page=" + std::to_string(page);
}

TEST(ForgeRequest, BuildsTheUrlAndSendsOnlyTheTwoHeaders) {
  struct Case {
    std::string host;
    std::string path;
    std::string url;
  };
  // One leading slash is dropped from the path and no more: "/repos" and "repos" give the same
  // URL, while "//repos" keeps one of its two. A port simply stays part of the host.
  const Case cases[] = {
      {"forge.test", "repos/o/r/pulls/1", "https://forge.test/api/v1/repos/o/r/pulls/1"},
      {"forge.test", "/repos/o/r/pulls/1", "https://forge.test/api/v1/repos/o/r/pulls/1"},
      {"forge.test", "//repos/o/r/pulls/1", "https://forge.test/api/v1//repos/o/r/pulls/1"},
      {"forge.test", "", "https://forge.test/api/v1/"},
      {"forge.test:8443", "x", "https://forge.test:8443/api/v1/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeHttp wire;
    wire.reply(c.url, 200, "{}");
    ForgeClient client = clientFor(wire, c.host);
    PullRequestAnswer pr;
    // get returns the error, if there is one, so false means success here, the reverse of a
    // Result.
    EXPECT_FALSE(client.get(c.path, pr));
    ASSERT_EQ(wire.urls().size(), 1u);
    EXPECT_EQ(wire.urls()[0], c.url);
    // The headers are compared as a whole, so an additional one fails the test as much as a
    // missing one.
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
  // The ref is form-encoded: a slash becomes %2F, a space "+", a literal plus therefore %2B, and a
  // two-byte character two escapes such as %C3%A9, while - _ . ~ stay as they are. Negative
  // numbers go into the path unchecked.
  const Case cases[] = {
      {"branch with slashes", [](ForgeClient& c) { c.runsForBranch("feat/foo"); },
       "actions/runs?ref=refs%2Fheads%2Ffeat%2Ffoo&limit=20&page=1"},
      {"space and unreserved", [](ForgeClient& c) { c.runsForBranch("a b-c_d.e~f"); },
       "actions/runs?ref=refs%2Fheads%2Fa+b-c_d.e~f&limit=20&page=1"},
      {"multi-byte and reserved", [](ForgeClient& c) { c.runsForBranch("f\xC3\xA9&x=1?#%+"); },
       "actions/runs?ref=refs%2Fheads%2Ff%C3%A9%26x%3D1%3F%23%25%2B&limit=20&page=1"},
      {"empty branch", [](ForgeClient& c) { c.runsForBranch(""); },
       "actions/runs?ref=refs%2Fheads%2F&limit=20&page=1"},
      {"run by number", [](ForgeClient& c) { c.runByIndex(862); },
       "actions/runs?run_number=862&limit=1"},
      {"negative run", [](ForgeClient& c) { c.runByIndex(-5); },
       "actions/runs?run_number=-5&limit=1"},
      {"pull request", [](ForgeClient& c) { c.prRefs(42); }, "pulls/42"},
      {"negative pull request", [](ForgeClient& c) { c.prRefs(-7); }, "pulls/-7"},
      {"tasks", [](ForgeClient& c) { c.tasksForRun(1); }, "actions/tasks?limit=50&page=1"},
      {"open pull requests", [](ForgeClient& c) { c.openPullRequests(); },
       "pulls?state=open&sort=recentupdate&limit=50&page=1", "[]"},
      {"push runs", [](ForgeClient& c) { c.recentPushRuns(); },
       "actions/runs?event=push&limit=50&page=1"},
      {"recent runs", [](ForgeClient& c) { c.recentRuns(); }, "actions/runs?limit=50&page=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    stubPath(wire, c.path, c.body);
    ForgeClient client = clientFor(wire);
    // The query's result is thrown away; what counts is that exactly one request went out. For
    // tasks, the empty answer is a short page, which ends the paging after page 1.
    c.query(client);
    EXPECT_THAT(paths(wire), ElementsAre(c.path)) << c.name;
  }
}

TEST(ForgeRequest, RepositoryGoesIntoThePathUnescaped) {
  FakeHttp wire;
  // The blanks reach the wire as they are, unlike those in a ref, so the caller has to pass a
  // repository that is already fit for a URL.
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
      {200, R"({"head":{"ref":"feat/x"}})", ""},
      {399, R"({"head":{"ref":"feat/x"}})", ""},
      {302, R"({"head":{"ref":"feat/x"}})", ""},
      {400, "Bad input", "HTTP 400: Bad input"},
      {404,
       R"({"message":"not found"})"
       "\n",
       "HTTP 404: {\"message\":\"not found\"}\n"},
      {500, "  line one\r\nline two\n\n", "HTTP 500:   line one\r\nline two\n\n"},
      {500, "\tone\rtwo\r\r\n", "HTTP 500: \tone^Mtwo^M\r\n"},
      {502, "\x1b]0;owned\x07\x1b[2J\xC2\x9B\xFF", "HTTP 502: ^[]0;owned^G^[[2J\\u009b\\xff"},
      {503, "", "HTTP 503: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FakeHttp wire;
    stubPath(wire, "pulls/1", c.body, c.status);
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
  // Set beforehand so that a partly written record would show. The x answer fails by its status,
  // the y answer only while decoding, because ref holds a number.
  pr.head.ref = "kept";
  EXPECT_TRUE(client.get("x", pr));
  EXPECT_TRUE(client.get("y", pr));
  EXPECT_EQ(pr.head.ref, "kept");
}

TEST(ForgeAnswer, TransportErrorsPassUpUnchanged) {
  FakeHttp wire;
  // fail scripts a request that gets no answer at all. Its text already names the method and the
  // URL, so the client puts nothing in front, unlike the "HTTP 500: " of a status error.
  wire.fail(kBase + std::string("pulls/3"),
            "Get \"https://forge.test/api/v1/repos/o/r/pulls/3\": connection refused");
  ForgeClient client = clientFor(wire);
  Result<PullRequestAnswer> branch = client.prRefs(3);
  ASSERT_FALSE(branch);
  EXPECT_EQ(branch.error().message,
            "Get \"https://forge.test/api/v1/repos/o/r/pulls/3\": connection refused");
}

TEST(ForgeQueries, RunsForBranchKeepsTheServersOrderAndDoesNotFilter) {
  FakeHttp wire;
  // Neither "other" nor "#5" is the branch asked for, and the ids are out of order, so filtering
  // or sorting in the client would change the list.
  stubPath(wire, "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1",
           listJson({runJson(3, 3, "other"), runJson(1, 1, "main"), runJson(2, 2, "#5")}));
  // The client is a temporary and gone after this statement, so the records it returns must not
  // depend on it.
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
  // The branch list is taken whole, repeats included. A recent run is then added if its ref is
  // exactly "#42" and its id is not in the result yet. In the first case 12 passes, 10 is on
  // feat/x and 13 belongs to #7, which gives 10, 11, 12.
  const Case cases[] = {
      {"branch first, then new pr runs", {A, B}, {C, A, D}, {10, 11, 12}},
      {"both empty", {}, {}, {}},
      {"only recent", {}, {D, C}, {12}},
      {"branch repeats stay", {A, A}, {}, {10, 10}},
      {"recent run whose id came with the branch", {A}, {runJson(10, 1, "#42")}, {10}},
      {"recent repeats are dropped", {}, {C, C}, {12}},
      {"#420 is not #42", {}, {runJson(14, 5, "#420"), runJson(15, 6, "#4")}, {}},
      {"#42 with more text is not #42", {}, {runJson(16, 7, "#42 "), runJson(17, 8, "42")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    stubPath(wire, "actions/runs?ref=refs%2Fheads%2Ffeat%2Fx&limit=20&page=1", listJson(c.branch));
    stubPath(wire, "actions/runs?limit=50&page=1", listJson(c.recent));
    Result<std::vector<WorkflowRun>> runs = clientFor(wire).runsForPR(42, "feat/x");
    ASSERT_TRUE(runs) << c.name;
    EXPECT_EQ(ids(*runs), c.ids) << c.name;
    EXPECT_THAT(paths(wire), ElementsAre("actions/runs?ref=refs%2Fheads%2Ffeat%2Fx&limit=20&page=1",
                                         "actions/runs?limit=50&page=1"))
        << c.name;
  }
}

// A pull request from a fork has no branch of ours: only the recent runs are asked for.
TEST(ForgeQueries, RunsForPrWithoutABranchAsksOnlyForTheRecentRuns) {
  FakeHttp wire;
  stubPath(wire, "actions/runs?limit=50&page=1",
           listJson({runJson(12, 3, "#42"), runJson(11, 2, "main"), runJson(10, 1, "#42")}));
  Result<std::vector<WorkflowRun>> runs = clientFor(wire).runsForPR(42, std::nullopt);
  ASSERT_TRUE(runs);
  EXPECT_THAT(ids(*runs), ElementsAre(12, 10));
  EXPECT_THAT(paths(wire), ElementsAre("actions/runs?limit=50&page=1"));

  FakeHttp failing;
  stubPath(failing, "actions/runs?limit=50&page=1", "down", 502);
  runs = clientFor(failing).runsForPR(42, std::nullopt);
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().message, "HTTP 502: down");
}

TEST(ForgeQueries, RunsForPrFailsWithEitherRequest) {
  // The recent runs are not stubbed here: after the failed branch request the client must stop,
  // which the single URL confirms.
  FakeHttp first;
  stubPath(first, "actions/runs?ref=refs%2Fheads%2Fb&limit=20&page=1", "down", 502);
  Result<std::vector<WorkflowRun>> runs = clientFor(first).runsForPR(1, "b");
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().message, "HTTP 502: down");
  EXPECT_EQ(first.urls().size(), 1u);

  FakeHttp second;
  stubPath(second, "actions/runs?ref=refs%2Fheads%2Fb&limit=20&page=1",
           listJson({runJson(1, 1, "b")}));
  // The branch runs have already arrived when this request fails, and they are given up rather
  // than returned as if complete. A status of 200 does not help a body that ends in the middle of
  // an object.
  stubPath(second, "actions/runs?limit=50&page=1", "{", 200);
  runs = clientFor(second).runsForPR(1, "b");
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().message, "JSON: incomplete JSON");
}

TEST(ForgeQueries, RunByIndexTakesTheFirstListedRun) {
  FakeHttp wire;
  // Matching the number is left to the server's query: the first entry is returned even though it
  // carries 900. An empty list is what gets reported as "not found", while a 404 keeps its HTTP
  // error.
  stubPath(wire, "actions/runs?run_number=862&limit=1",
           listJson({runJson(7, 900, "main"), runJson(8, 862, "main")}));
  stubPath(wire, "actions/runs?run_number=-3&limit=1", listJson({}));
  stubPath(wire, "actions/runs?run_number=5&limit=1", "gone", 404);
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
  // An absent or null object or field reads as the empty string and the query still succeeds, so a
  // caller has to treat "" as no branch known.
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
    stubPath(wire, "pulls/42", c.body);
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
    bool fork;
  };
  // fromFork is true only if both ids are present and differ: 29 against 17 is a fork, 29 against
  // nothing is not. An id of 0 counts as present, so 0 against 17 is a fork too, and the optionals
  // must not be collapsed into numbers with 0 for "none".
  const Case cases[] = {
      {R"({"head":{"ref":"feat/foo","repo_id":17},"base":{"ref":"main","repo_id":17}})", "feat/foo",
       17, 17, false},
      {R"({"head":{"label":"forker:main","ref":"main","repo_id":29,"repo":{"id":29}},)"
       R"("base":{"ref":"main","repo_id":17}})",
       "main", 29, 17, true},
      // AGit flow, or a deleted head branch: the pull ref, in this repository.
      {R"({"head":{"label":"","ref":"refs/pull/45/head","repo_id":17},"base":{"repo_id":17}})",
       "refs/pull/45/head", 17, 17, false},
      // Only both ids tell a fork.
      {R"({"head":{"ref":"main","repo_id":29}})", "main", 29, std::nullopt, false},
      {R"({"head":{"ref":"main"},"base":{"repo_id":17}})", "main", std::nullopt, 17, false},
      {R"({"head":{"ref":"main","repo_id":null},"base":{"repo_id":17}})", "main", std::nullopt, 17,
       false},
      {R"({"head":{"ref":"x","repo_id":0},"base":{"repo_id":17}})", "x", 0, 17, true},
      {"null", "", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeHttp wire;
    stubPath(wire, "pulls/42", c.body);
    Result<PullRequestAnswer> refs = clientFor(wire).prRefs(42);
    ASSERT_TRUE(refs);
    EXPECT_EQ(refs->head.ref, c.branch);
    EXPECT_EQ(refs->head.repoId, c.head);
    EXPECT_EQ(refs->base.repoId, c.base);
    EXPECT_EQ(refs->fromFork(), c.fork);
  }
  // A missing field is tolerated, a wrong type is not: "29" in quotes is not converted to a
  // number. The error names the field by its path in the answer.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"head":{"ref":"x","repo_id":"29"}})",
       "JSON: head.repo_id: want a signed 64-bit integer, got string"},
      {R"({"head":{"ref":"x"},"base":"main"})", "JSON: base: want an object, got string"},
  };
  for (const auto& [body, error] : bad) {
    FakeHttp wire;
    stubPath(wire, "pulls/42", body);
    Result<PullRequestAnswer> refs = clientFor(wire).prRefs(42);
    ASSERT_FALSE(refs) << body;
    EXPECT_EQ(refs.error().message, error);
  }
}

// The run numbers of a full page whose last task belongs to run last.
std::vector<int64_t> fullPage(int64_t fill, int64_t last) {
  // 49 and the last one make 50, the page size asked for, so the client cannot take the page for
  // the end of the list.
  std::vector<int64_t> page(49, fill);
  page.push_back(last);
  return page;
}

TEST(ForgeQueries, TasksForRunPagesUntilOneOfTheStopRules) {
  struct Case {
    std::string name;
    std::vector<std::vector<int64_t>> pages;  // run numbers of the tasks, page by page
    size_t requests;
    size_t found;  // tasks of run 862 in the result
  };
  // Paging stops after a page of fewer than 50 tasks, after a page whose last examined task has a
  // run number below the wanted run minus 100, or after ten pages. For run 862 the limit is 762: a
  // page ending at 762 goes on, one ending at 761 stops. Matches on the stopping page still count,
  // hence the 49 found there.
  const Case cases[] = {
      {"empty first page", {{}}, 1, 0},
      {"short page", {std::vector<int64_t>(49, 862)}, 1, 49},
      {"full page ending at 762 goes on", {fullPage(862, 762), {862}}, 2, 50},
      {"full page ending at 761 stops", {fullPage(862, 761)}, 1, 49},
      {"matching tasks on the last page count", {fullPage(900, 900), {862, 862, 1}}, 2, 2},
      {"an empty page after full ones", {fullPage(862, 862), {}}, 2, 50},
      {"ten full pages and no more", std::vector<std::vector<int64_t>>(10, fullPage(862, 862)), 10,
       500},
      {"newer runs first, then the run", {fullPage(900, 870), fullPage(862, 761)}, 2, 49},
      // A page of more than it was asked for: the first 50 are examined, the last of
      // them decides, and a task beyond them is never seen.
      {"only the first 50 of a long page", {std::vector<int64_t>(60, 862), {862}}, 2, 51},
      {"the 50th decides the stop",
       {[] {
         // The page has 51 tasks: 49 of run 862, then one of 761, then one more of 862. The 50th
         // ends the paging and the 51st is dropped, so one request finds 49.
         std::vector<int64_t> p = fullPage(862, 761);
         p.push_back(862);
         return p;
       }()},
       1,
       49},
      {"ten long pages hold 500 at most",
       std::vector<std::vector<int64_t>>(10, std::vector<int64_t>(200, 862)), 10, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      // Pages start 100 ids apart: the 50 tasks examined on a full page 1 have ids 10000 to 9951
      // and those of page 2 start at 9900, so no examined id comes twice.
      stubPath(wire, tasksPath(static_cast<int>(i + 1)),
               tasksJson(c.pages[i], 10000 - static_cast<int64_t>(i) * 100));
    }
    Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(862);
    ASSERT_TRUE(tasks) << c.name << ": " << tasks.error().message;
    EXPECT_EQ(wire.urls().size(), c.requests) << c.name;
    EXPECT_EQ(tasks->size(), c.found) << c.name;
    for (size_t i = 0; i < wire.urls().size(); ++i)
      EXPECT_EQ(paths(wire)[i], tasksPath(static_cast<int>(i + 1))) << c.name;
    for (const Task& t : *tasks)
      EXPECT_EQ(t.runNumber, 862) << c.name;
  }
}

TEST(ForgeQueries, EveryQueryKeepsAtMostWhatItAskedFor) {
  std::vector<std::string> many;
  // The scripted server ignores the limit and sends 70 entries, here with ids 1000 down to 931.
  // The client has to cut the list itself: 20 for a branch, 50 for push runs and pull requests,
  // the first one for a single run.
  for (int64_t i = 0; i < 70; ++i)
    many.push_back(runJson(1000 - i, 900 - i, "main"));
  FakeHttp wire;
  stubPath(wire, "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1", listJson(many));
  stubPath(wire, "actions/runs?event=push&limit=50&page=1", listJson(many));
  stubPath(wire, "actions/runs?run_number=5&limit=1", listJson(many));
  std::string pulls = "[";
  for (int i = 0; i < 70; ++i)
    pulls += (i ? "," : "") + std::string(R"({"number":)") + std::to_string(i) + "}";
  stubPath(wire, "pulls?state=open&sort=recentupdate&limit=50&page=1", pulls + "]");
  ForgeClient client = clientFor(wire);
  EXPECT_EQ(client.runsForBranch("main")->size(), 20u);
  EXPECT_EQ(client.recentPushRuns()->size(), 50u);
  EXPECT_EQ(client.runByIndex(5)->id, 1000);
  EXPECT_EQ(client.openPullRequests()->size(), 50u);
}

TEST(ForgeQueries, TasksForRunKeepsPageOrder) {
  FakeHttp wire;
  // Page 1 has ids 300 to 251, all of run 5, so its last task is not below 5 - 100 = -95 and page
  // 2 is read. There 200 matches and 199, of run 4, is left out, which makes 51 tasks with index
  // 49 the last of page 1.
  stubPath(wire, tasksPath(1), tasksJson(fullPage(5, 5), 300));
  stubPath(wire, tasksPath(2), tasksJson({5, 4}, 200));
  Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(5);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 51u);
  EXPECT_EQ(tasks->front().id, 300);
  EXPECT_EQ((*tasks)[49].id, 251);
  EXPECT_EQ(tasks->back().id, 200);
}

TEST(ForgeQueries, TasksForRunDropsEarlierPagesWhenOneFails) {
  FakeHttp wire;
  stubPath(wire, tasksPath(1), tasksJson(fullPage(862, 862)));
  stubPath(wire, tasksPath(2), tasksJson(fullPage(862, 862)));
  // Pages 1 and 2 gave 100 matching tasks, but a partial list would look like a complete one, so
  // the error replaces it. Page 4 is not asked for.
  stubPath(wire, tasksPath(3), "oops", 500);
  Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(862);
  ASSERT_FALSE(tasks);
  EXPECT_EQ(tasks.error().message, "HTTP 500: oops");
  EXPECT_EQ(wire.urls().size(), 3u);
}

TEST(ForgeQueries, TasksForRunComparesAsSignedNumbers) {
  // Run -3: a last task of run -104 is below -103 and ends the paging.
  FakeHttp wire;
  stubPath(wire, tasksPath(1), tasksJson(fullPage(-3, -104)));
  Result<std::vector<Task>> tasks = clientFor(wire).tasksForRun(-3);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 49u);
  EXPECT_EQ(wire.urls().size(), 1u);

  // The lowest run: "run minus 100" wraps as 64-bit arithmetic does, without
  // undefined behaviour, so any last task lies below it and page 1 is the last.
  FakeHttp lowest;
  stubPath(lowest, tasksPath(1), tasksJson(fullPage(INT64_MIN, INT64_MIN)));
  // The lowest value minus 100 wraps to 9223372036854775708. A page's tasks are collected before
  // its last one decides about going on, which is why all 50 are in the result.
  tasks = clientFor(lowest).tasksForRun(INT64_MIN);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 50u);
  EXPECT_EQ(lowest.urls().size(), 1u);
}

TEST(ForgeQueries, OpenPullRequestsAreTheArrayInItsOrder) {
  FakeHttp wire;
  // The answer is a bare array. Its null entry becomes a record with defaults, number 0, instead
  // of being skipped, so positions match the server's; a null title or ref reads as the empty
  // string.
  stubPath(wire, "pulls?state=open&sort=recentupdate&limit=50&page=1",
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

// The other client helper has a token of six characters. Masking is tested with one long enough to
// be looked for, here 40 characters.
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
    // A function and not just a body, since one case fails the transport and the others answer
    // with different statuses.
    std::function<void(FakeHttp&)> stub;
    std::string error;
  };
  // The mask works on the error's text wherever it came from: a JSON, plain or HTML body, or the
  // HTTP library's own message with a redirect target. The search ignores letter case, and the
  // text around the token stays as it was. An answer that cannot be parsed is reported by the kind
  // of error alone, without quoting the body.
  const Case cases[] = {
      {"Forgejo v15's unknown token",
       [&](FakeHttp& w) {
         stubPath(w, "pulls/1",
                  withToken(R"({"message":"access token does not exist [sha: )", token,
                            R"(]","url":"https://forge.test/api/swagger"})"
                            "\n"),
                  401);
       },
       "HTTP 401: {\"message\":\"access token does not exist [sha: <token>]\",\"url\":\"https://"
       "forge.test/api/swagger\"}\n"},
      {"in upper case, in a 403",
       [&](FakeHttp& w) {
         stubPath(w, "pulls/1", withToken("no scope for ", upper(token), "\n"), 403);
       },
       "HTTP 403: no scope for <token>\n"},
      {"an HTML page of a 500",
       [&](FakeHttp& w) {
         stubPath(w, "pulls/1", withToken("<html>\r\n<p>token ", token, "</p>\r\n</html>\r\n"),
                  500);
       },
       "HTTP 500: <html>\r\n<p>token <token></p>\r\n</html>\r\n"},
      {"the library quoting a redirect's target",
       [&](FakeHttp& w) {
         w.fail(kBase + std::string("pulls/1"),
                withToken("Get \"https://forge.test/api/v1/repos/o/r/pulls/1\": redirect to "
                          "\"http://elsewhere/?t=",
                          token, "\" refused, only https is allowed"));
       },
       "Get \"https://forge.test/api/v1/repos/o/r/pulls/1\": redirect to "
       "\"http://elsewhere/?t=<token>\" refused, only https is allowed"},
      {"a JSON error on a body cut short after the token",
       [&](FakeHttp& w) { stubPath(w, "pulls/1", withToken("{\"head\":{\"ref\":\"", token, "")); },
       "JSON: incomplete JSON"},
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
  // The token is part of the ref and the title and the whole of the status. Each field is masked
  // by itself and keeps the text around the token.
  stubPath(wire, "actions/runs?run_number=3&limit=1",
           listJson({runJson(1, 3, withToken("feat/", token, ""), withToken("leak ", token, "!"),
                             token)}));
  stubPath(wire, "actions/tasks?limit=50&page=1",
           listJson({taskJson(7, withToken("job ", token, ""), 3, "success")}));
  stubPath(wire, "pulls/1",
           withToken(R"({"head":{"ref":")", token, R"(","repo_id":1},"base":{"ref":"main"}})"));
  stubPath(wire, "pulls?state=open&sort=recentupdate&limit=50&page=1",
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
  stubPath(wire, "actions/runs?run_number=3&limit=1", listJson({runJson(1, 3, "main", title)}));
  Result<WorkflowRun> run = maskingClient(wire).runByIndex(3);
  ASSERT_TRUE(run);
  // Cutting first would leave the token's first ten characters, which no longer match the token
  // and would be shown. It is masked whole instead, and the seven-character replacement still
  // fits: the title ends three bytes short of kMaxFieldBytes.
  EXPECT_EQ(run->title, std::string(kMaxFieldBytes - 10, 't') + "<token>");
}

TEST(ForgeTokenMask, ShortTokensAreNotLookedFor) {
  // Seven bytes may well be a word of the text: masking it would garble it.
  FakeHttp wire;
  stubPath(wire, "pulls/1", "token abcdefg\n", 401);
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
  // The bound counts bytes of the body, and a character or CR LF pair is not split at it: k - 1
  // letters, a two-byte character and "zz" are k + 3 bytes, of which k - 1 are shown and 4 are
  // left out. In the last case the 40-character token starts five bytes before the bound. It is
  // masked whole, those five bytes count as shown, and the other 35 with "zz" make 37 left out.
  const Case cases[] = {
      {"a body of exactly the bound", std::string(k - 1, 'a') + "\n",
       std::string(k - 1, 'a') + "\n"},
      {"one byte more", std::string(k, 'a') + "b",
       std::string(k, 'a') + "\n(1 more bytes not shown)"},
      {"bytes that are not UTF-8", std::string(3 * k, '\xFF'),
       [&] {
         // Each invalid byte is shown as four characters, so the text grows to 4k characters for k
         // bytes of body. The remainder is still counted in body bytes: 2k of the 3k.
         std::string shown;
         for (size_t i = 0; i < k; ++i)
           shown += "\\xff";
         return shown + "\n(" + std::to_string(2 * k) + " more bytes not shown)";
       }()},
      {"a character across the bound", std::string(k - 1, 'a') + e + "zz",
       std::string(k - 1, 'a') + "\n(4 more bytes not shown)"},
      {"a CR LF across the bound", std::string(k - 1, 'a') + "\r\nzz",
       std::string(k - 1, 'a') + "\n(4 more bytes not shown)"},
      {"lines before the bound", std::string(k - 2, 'a') + "\n" + "zzzz",
       std::string(k - 2, 'a') + "\nz\n(3 more bytes not shown)"},
      {"the token across the bound", std::string(k - 5, 'a') + token + "zz",
       std::string(k - 5, 'a') + "<token>\n(" + std::to_string(token.size() - 5 + 2) +
           " more bytes not shown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp wire;
    stubPath(wire, "pulls/1", c.body, 503);
    Result<PullRequestAnswer> pr = maskingClient(wire).prRefs(1);
    ASSERT_FALSE(pr);
    EXPECT_EQ(pr.error().message, "HTTP 503: " + c.shown);
  }
}

}  // namespace
}  // namespace tolvar
