/*
 * Runs the lookups behind the values offered for --run, --task, --pr and --branch against stubbed
 * forge answers, and checks both the candidates and the traffic. Each case builds its own forge,
 * stubs replies by URL or by path, calls a candidate function with options and an Env, then reads
 * back the requests, their headers and their timeouts. Time is simulated: the fake clock moves by
 * a set step per request, so the two-second budget is tested without waiting. Replies must be
 * stubbed before the lookup runs. The last test sends whole command lines through the real command
 * tree instead of calling the functions directly.
 */
#include "logs_complete.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "execute.h"
#include "fake_env.h"
#include "forge_answers.h"
#include "forge_queries.h"
#include "io.h"
#include "root.h"

namespace tolvar {
namespace {

using testing::FakeHttp;
using testing::queries::branchRuns;
using testing::queries::kOpenPulls;
using testing::queries::kPushRuns;
using testing::queries::kRecentRuns;
using testing::queries::kTasks;
using testing::queries::pull;
using testing::queries::repoApi;
using testing::queries::repoPath;
using testing::queries::taskListPage;

// A forge behind stubbed answers, with the token sources of the completion; each
// request moves the fake's clock on by stepMs.
struct LiveForge {
  testing::FakeEnv world;
  // A reference into world, so world must stay declared before it; stubs set here are seen by any
  // Env taken from world.
  FakeHttp& http = world.http;

  // A token is present from the start, so a test of its absence has to call withoutEnvToken first.
  // HOME has to agree with kTeaFile, which lies below it.
  LiveForge() {
    world.environment.vars["FORGEJO_TOKEN"] = "env-token";
    world.environment.vars["HOME"] = "/home/u";
  }
  Env env() { return world.env(); }
  // HOME stays set, so the lookup can still go on to tea's file.
  void withoutEnvToken() { world.environment.vars.erase("FORGEJO_TOKEN"); }
  // tea's first file, with one login.
  void addTeaLogin(const std::string& url, const std::string& token) {
    // The url and token go into the YAML unquoted, so pass plain values without characters that
    // YAML treats as syntax.
    world.files.add(kTeaFile,
                    "logins:\n  - name: l\n    url: " + url + "\n    token: " + token + "\n");
  }
  static constexpr const char* kTeaFile = "/home/u/.config/tea/config.yml";

  // The Authorization header of every request, in order.
  std::vector<std::string> authorizations() const {
    // A request without the header adds nothing here, so the result can be shorter than the list
    // of requests.
    std::vector<std::string> out;
    for (const FakeHttp::Request& r : http.requests()) {
      for (const auto& [name, value] : r.headers) {
        if (name == "Authorization")
          out.push_back(value);
      }
    }
    return out;
  }
};

// Leaves branch, pr and run at their defaults, which the lookups take as not given on the line.
// The repo has to match the "o/n" in the stubbed paths below.
LogsOptions optionsFor(std::string host) {
  LogsOptions o;
  o.host = std::move(host);
  o.repo = "o/n";
  return o;
}

// These runs carry no prettyref, yet the tests also use them as the answer for recent runs:
// without --branch or --pr the runs are not filtered by branch.
const char* kRunsOfMain =
    R"({"workflow_runs":[{"id":11,"index_in_repo":862,"title":"Fix the build","status":"success"},)"
    R"({"id":10,"index_in_repo":861,"title":"Add a cache","status":"failure"}]})";
// A full URL, so it answers for h:8443 alone; the constants built with repoPath name no host and
// serve tests on either host.
const std::string kMainUrl = repoApi("h:8443", "o/n") + branchRuns("main");
const std::string kPullsPath = repoPath("o/n") + kOpenPulls;
const std::string kPushRunsPath = repoPath("o/n") + kPushRuns;
// The runs of every branch, oldest first as Forgejo 12 to 14 list them.
const std::string kRecentPath = repoPath("o/n") + kRecentRuns;
// 863 stands before 862 on purpose: merely reversing the list would give 862, 863, 861, 850, while
// the test expects 863 first. Only sorting by index_in_repo passes.
const char* kRunsOfEveryBranch =
    R"({"workflow_runs":[{"id":3,"index_in_repo":850,"prettyref":"feat/foo","title":"Try","status":"running"},)"
    R"({"id":10,"index_in_repo":861,"prettyref":"main","title":"Add a cache","status":"failure"},)"
    R"({"id":12,"index_in_repo":863,"prettyref":"#42","title":"PR","status":"waiting"},)"
    R"({"id":11,"index_in_repo":862,"prettyref":"main","title":"Fix the build","status":"success"}]})";

// Joins value and description with one space, even when a part is empty. Value "7" with
// description " []" becomes "7  []", with two spaces.
std::vector<std::string> valuesOf(const std::vector<cli::Candidate>& candidates) {
  std::vector<std::string> out;
  for (const cli::Candidate& c : candidates)
    out.push_back(c.value + " " + c.description);
  return out;
}

TEST(LiveValues, RunsOfTheLinesSelectionNewestFirst) {
  // Neither --branch nor --pr: the runs of every branch.
  LiveForge forge;
  forge.http.reply(kRecentPath, 200, kRunsOfEveryBranch);
  EXPECT_EQ(valuesOf(runCandidates(optionsFor("h:8443"), forge.env())),
            (std::vector<std::string>{"863 PR [waiting]", "862 Fix the build [success]",
                                      "861 Add a cache [failure]", "850 Try [running]"}));
  EXPECT_EQ(forge.http.urls(),
            std::vector<std::string>{std::string("https://h:8443") + kRecentPath});
  EXPECT_EQ(forge.authorizations(), std::vector<std::string>{"token env-token"});

  LiveForge branch;
  LogsOptions o = optionsFor("h:8443");
  // The slash in the name has to reach the server escaped, so the stub is for feat%2Ffoo; a
  // request with a bare slash would find no reply.
  o.branch = "feat/foo";
  branch.http.reply(
      repoApi("h:8443", "o/n") + branchRuns("feat%2Ffoo"), 200,
      R"({"workflow_runs":[{"id":3,"index_in_repo":850,"title":"Try","status":"running"}]})");
  EXPECT_EQ(valuesOf(runCandidates(o, branch.env())),
            std::vector<std::string>{"850 Try [running]"});

  // A pull request without --branch: its head branch first, as the action does.
  LiveForge pr;
  // Starting from fresh options drops the branch set above, which would otherwise still be on the
  // line next to the pull request.
  o = optionsFor("h:8443");
  o.pr = 42;
  // Three requests feed one list: the pull request names its head branch main, the runs of main
  // give 862 and 861, and the recent runs add 863, whose prettyref is "#42". The merged result is
  // again newest first, so 863 from the last answer leads.
  pr.http.reply(repoApi("h:8443", "o/n") + pull(42), 200, R"({"head":{"ref":"main"}})");
  pr.http.reply(kMainUrl, 200, kRunsOfMain);
  pr.http.reply(
      repoApi("h:8443", "o/n") + kRecentRuns, 200,
      R"({"workflow_runs":[{"id":12,"index_in_repo":863,"prettyref":"#42","title":"PR","status":"waiting"}]})");
  EXPECT_EQ(valuesOf(runCandidates(o, pr.env())),
            (std::vector<std::string>{"863 PR [waiting]", "862 Fix the build [success]",
                                      "861 Add a cache [failure]"}));
}

// A task is matched by run_number against --run, the number users see, and offered by its own id.
// With run 862, tasks 1327 and 1326 stay and 1300 of run 861 is dropped.
TEST(LiveValues, TasksOfTheRunOnTheLine) {
  LiveForge forge;
  forge.http.reply(
      repoApi("h", "o/n") + kTasks, 200,
      R"({"workflow_runs":[{"id":1327,"name":"test","run_number":862,"status":"failure"},)"
      R"({"id":1326,"name":"build","run_number":862,"status":"success"},)"
      R"({"id":1300,"name":"build","run_number":861,"status":"success"}]})");
  LogsOptions o = optionsFor("h");
  EXPECT_TRUE(taskCandidates(o, forge.env()).empty()) << "no --run, no tasks";
  // Without a run the lookup stops before any request, so a missing --run costs no time on the
  // network.
  EXPECT_TRUE(forge.http.requests().empty());
  o.run = 862;
  EXPECT_EQ(valuesOf(taskCandidates(o, forge.env())),
            (std::vector<std::string>{"1327 test [failure]", "1326 build [success]"}));
}

// The value is the number, not the id: 43, not 543. An empty title and a null head still leave a
// usable entry, while a null entry or one without a number is skipped. The line break in a title
// passes through at this level.
TEST(LiveValues, OpenPullRequestsWithTitleAndHeadBranch) {
  LiveForge forge;
  forge.http.reply(kPullsPath, 200,
                   R"([{"id":543,"number":43,"title":"Cache the toolchain","state":"open",)"
                   R"("head":{"label":"feat/cache","ref":"feat/cache"},"base":{"ref":"main"}},)"
                   R"({"id":542,"number":42,"title":"Fix\nflaky test","head":{"ref":"fix/flaky"}},)"
                   R"({"id":541,"number":7,"title":"","head":null},null,{"title":"no number"}])");
  EXPECT_EQ(valuesOf(prCandidates(optionsFor("h"), forge.env())),
            (std::vector<std::string>{"43 Cache the toolchain [feat/cache]",
                                      "42 Fix\nflaky test [fix/flaky]", "7  []"}));
  EXPECT_EQ(forge.http.urls(), std::vector<std::string>{std::string("https://h") + kPullsPath});
}

// The first run of a branch wins: feat/foo is shown with #870 and its older #868 is dropped. The
// pull request's run and the run with an empty prettyref give nothing, but the pushed tag v1.2 is
// offered like a branch. The title of 45 characters is cut to 39 plus an ellipsis, 40 in all.
TEST(LiveValues, BranchesOfRecentPushRunsEachOnceNewestFirst) {
  LiveForge forge;
  const std::string longTitle(45, 'x');
  forge.http.reply(
      kPushRunsPath, 200,
      R"({"workflow_runs":[)"
      R"({"id":40,"index_in_repo":870,"prettyref":"feat/foo","title":"Newest foo","status":"running","event":"push"},)"
      R"({"id":39,"index_in_repo":869,"prettyref":"main","title":")" +
          longTitle +
          R"(","status":"success","event":"push"},)"
          R"({"id":38,"index_in_repo":868,"prettyref":"feat/foo","title":"Older foo","status":"failure","event":"push"},)"
          R"({"id":37,"index_in_repo":867,"prettyref":"#42","title":"A pull request","status":"success","event":"pull_request"},)"
          R"({"id":36,"index_in_repo":866,"prettyref":"","title":"No ref","status":"success","event":"push"},)"
          R"({"id":35,"index_in_repo":865,"prettyref":"v1.2","title":"Tag","status":"success","event":"push"}]})");
  EXPECT_EQ(valuesOf(branchCandidates(optionsFor("h"), forge.env())),
            (std::vector<std::string>{"feat/foo #870 running Newest foo",
                                      "main #869 success " + std::string(39, 'x') + "\u2026",
                                      "v1.2 #865 success Tag"}));
}

TEST(LiveValues, TokenFromTheEnvironmentElseFromTeaForTheHost) {
  if (testing::kTeaStandIn)
    GTEST_SKIP() << "this build links a stand-in for the tea lookup";
  const std::string recentOfH = "https://h" + kRecentPath;
  LiveForge forge;
  forge.withoutEnvToken();
  EXPECT_TRUE(runCandidates(optionsFor("h"), forge.env()).empty());
  // Has to be an ASSERT: front() on an empty list is undefined, so the test must stop here if no
  // file was read.
  ASSERT_FALSE(forge.world.files.reads.empty());
  EXPECT_EQ(forge.world.files.reads.front(), LiveForge::kTeaFile);
  EXPECT_TRUE(forge.http.requests().empty()) << "nothing is asked without a token";

  LiveForge tea;
  tea.withoutEnvToken();
  tea.addTeaLogin("https://h", "tea-token");
  tea.http.reply(recentOfH, 200, kRunsOfMain);
  EXPECT_EQ(runCandidates(optionsFor("h"), tea.env()).size(), 2u);
  EXPECT_EQ(tea.authorizations(), std::vector<std::string>{"token tea-token"});

  LiveForge both;
  both.http.reply(recentOfH, 200, kRunsOfMain);
  EXPECT_EQ(runCandidates(optionsFor("h"), both.env()).size(), 2u);
  EXPECT_TRUE(both.world.files.reads.empty()) << "FORGEJO_TOKEN comes first";
}

using Candidates = std::vector<cli::Candidate> (*)(const LogsOptions&, const Env&);

// Each kind of live value with the one request that it starts with on host h.
struct Kind {
  const char* name;
  // A plain function pointer, so that tests can compare it with prCandidates to pick a body of the
  // right JSON shape.
  Candidates candidates;
  std::string path;
};
// Copies the path strings defined above, so it has to stay below them: objects at namespace scope
// that need run-time setup are initialized in order of definition within a file.
const Kind kKinds[] = {
    {.name = "runs", .candidates = runCandidates, .path = kRecentPath},
    {.name = "tasks", .candidates = taskCandidates, .path = repoPath("o/n") + kTasks},
    {.name = "pull requests", .candidates = prCandidates, .path = kPullsPath},
    {.name = "branches", .candidates = branchCandidates, .path = kPushRunsPath},
};

TEST(LiveValues, NoTokenMeansNoRequestAndNoValues) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    LiveForge forge;
    forge.withoutEnvToken();
    LogsOptions o = optionsFor("h");
    // Needed for the tasks: without a run they give no values and send no request anyway, and the
    // check would pass even if the token were ignored.
    o.run = 5;
    EXPECT_TRUE(kind.candidates(o, forge.env()).empty());
    EXPECT_TRUE(forge.http.requests().empty());
  }
}

TEST(LiveValues, FailuresMeanNoValues) {
  struct Failure {
    const char* name;
    std::function<void(FakeHttp&, const std::string& path)> stub;
  };
  // Covers an HTTP error, JSON that does not parse, JSON that parses but is a string instead of a
  // list or object, and a transport failure. Each is tried with each kind on a fresh forge.
  const Failure failures[] = {
      {.name = "not found",
       .stub =
           [](FakeHttp& http, const std::string& path) {
             http.reply(path, 404, "{\"message\":\"not found\"}");
           }},
      {.name = "broken JSON",
       .stub = [](FakeHttp& http, const std::string& path) { http.reply(path, 200, "{"); }},
      {.name = "wrong kind",
       .stub = [](FakeHttp& http, const std::string& path) { http.reply(path, 200, "\"text\""); }},
      {.name = "no answer",
       .stub =
           [](FakeHttp& http, const std::string& path) {
             http.fail(path, "Get \"https://h" + path + "\": Timeout was reached");
           }},
  };
  for (const Kind& kind : kKinds) {
    for (const Failure& failure : failures) {
      SCOPED_TRACE(std::string(kind.name) + ", " + failure.name);
      LiveForge forge;
      failure.stub(forge.http, kind.path);
      LogsOptions o = optionsFor("h");
      o.run = 5;
      EXPECT_TRUE(kind.candidates(o, forge.env()).empty());
      // Exactly one request: the lookup did reach the forge, and it did not retry after the
      // failure.
      EXPECT_EQ(forge.http.requests().size(), 1u);
    }
  }
}

TEST(LiveValues, EveryKindHasTheBudgetAndOneClient) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    LiveForge forge;
    // Pull requests come as a bare array, the other kinds as an object around a list; each gets an
    // empty but well-formed answer of its shape.
    forge.http.reply(kind.path, 200, kind.candidates == prCandidates ? "[]" : "{}");
    LogsOptions o = optionsFor("h");
    o.run = 5;
    kind.candidates(o, forge.env());
    ASSERT_EQ(forge.http.clientsMade.size(), 1u);
    EXPECT_EQ(forge.http.clientsMade[0].maxBodyBytes, kLiveValuesMaxBodyBytes);
    ASSERT_EQ(forge.http.requests().size(), 1u);
    // No time has passed before the first request, so its timeout is the whole budget.
    EXPECT_EQ(forge.http.requests()[0].timeoutMs, 2000);
  }
  // Keeps the limit itself at or below 8 MiB (8 << 20 bytes), whatever value the constant is
  // given.
  EXPECT_LE(kLiveValuesMaxBodyBytes, size_t{8} << 20);
}

TEST(LiveValues, AllRequestsShareOneBudget) {
  // Each request takes 1.5 s: the second gets what is left, the third none.
  LiveForge forge;
  forge.http.stepMs = 1500;
  LogsOptions o = optionsFor("h");
  o.pr = 42;
  forge.http.reply(repoApi("h", "o/n") + pull(42), 200, R"({"head":{"ref":"main"}})");
  forge.http.reply(repoApi("h", "o/n") + branchRuns("main"), 200, kRunsOfMain);
  // The clock stands at 1500 after the first answer and at 3000 after the second, past the 2000
  // limit, so the runs of main are not offered. The head branch found in time yields no candidate
  // by itself.
  EXPECT_TRUE(runCandidates(o, forge.env()).empty());
  ASSERT_EQ(forge.http.requests().size(), 2u);
  EXPECT_EQ(forge.http.requests()[0].timeoutMs, 2000);
  // What is left of the budget: 2000 - 1500.
  EXPECT_EQ(forge.http.requests()[1].timeoutMs, 500);
  EXPECT_EQ(forge.http.clientsMade.size(), 1u);  // one connection for the whole request
}

TEST(LiveValues, TheBudgetCoversTheDecodingOfAnswers) {
  // The answer arrives in time, but reading it would go past the deadline.
  LiveForge forge;
  forge.http.stepMs = 2500;
  forge.http.reply(kRecentPath, 200, kRunsOfMain);
  EXPECT_TRUE(runCandidates(optionsFor("h:8443"), forge.env()).empty());
  // Within it, the same answer gives its values.
  LiveForge inTime;
  // 1900 lies just inside the limit of 2000, which shows that the empty result above comes from
  // the time and not from the answer.
  inTime.http.stepMs = 1900;
  inTime.http.reply(kRecentPath, 200, kRunsOfMain);
  EXPECT_EQ(runCandidates(optionsFor("h:8443"), inTime.env()).size(), 2u);
}

// A page of the task listing: 50 tasks of one run, ids counting down from first.
std::string taskPage(int64_t first, int64_t run) {
  std::vector<std::string> tasks;
  // The bound is exclusive: first = 10000 gives 10000 down to 9951, and the next page starts at
  // 9950 with no gap or overlap.
  for (int64_t id = first; id > first - 50; --id)
    tasks.push_back(testing::taskJson(id, "job", run, "success"));
  return testing::listJson(tasks);
}

TEST(LiveValues, WhenTheBudgetEndsWhatWasFoundIsOffered) {
  // Each request takes 300 ms of the 2 s: the seventh answer arrives too late
  // to be read, and no eighth request is sent.
  LiveForge tasks;
  // Six answers are in by 1800 ms, so a seventh request still goes out, but its answer comes at
  // 2100. That leaves 6 x 50 = 300 tasks, ids 10000 down to 9701.
  tasks.http.stepMs = 300;
  for (int64_t page = 1; page <= 7; ++page) {
    tasks.http.reply(repoPath("o/n") + taskListPage(page), 200,
                     taskPage(10000 - 50 * (page - 1), 862));
  }
  LogsOptions o = optionsFor("h");
  o.run = 862;
  const std::vector<cli::Candidate> found = taskCandidates(o, tasks.env());
  ASSERT_EQ(found.size(), 6u * 50);
  EXPECT_EQ(found.front().value, "10000");
  EXPECT_EQ(found.back().value, "9701");
  EXPECT_EQ(tasks.http.requests().size(), 7u);

  // A pull request's branch runs came in time, the recent runs did not.
  LiveForge pr;
  // The answers come at 900, 1800 and 2700 ms. Run 863 is only in the third, so it is missing
  // here, although it would lead the list if all three were in time.
  pr.http.stepMs = 900;
  pr.http.reply(repoApi("h", "o/n") + pull(42), 200, R"({"head":{"ref":"main"}})");
  pr.http.reply(repoApi("h", "o/n") + branchRuns("main"), 200, kRunsOfMain);
  pr.http.reply(repoApi("h", "o/n") + kRecentRuns, 200,
                testing::listJson({testing::runJson(12, 863, "#42", "PR", "waiting")}));
  o = optionsFor("h");
  o.pr = 42;
  EXPECT_EQ(valuesOf(runCandidates(o, pr.env())),
            (std::vector<std::string>{"862 Fix the build [success]", "861 Add a cache [failure]"}));

  // Nothing was found before the only answer came too late.
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    LiveForge late;
    // Lands exactly on the limit, which already counts as too late.
    late.http.stepMs = 2000;
    // One object holds both a run and a task of run 5, so the kinds that read an object can share
    // it. The body is not empty, so an empty result has to come from the lateness.
    late.http.reply(kind.path, 200,
                    kind.candidates == prCandidates
                        ? R"([{"number":43,"title":"Cache","head":{"ref":"feat/cache"}}])"
                        : testing::listJson({testing::runJson(9, 5, "main"),
                                             testing::taskJson(1326, "build", 5, "success")}));
    LogsOptions five = optionsFor("h");
    five.run = 5;
    EXPECT_TRUE(kind.candidates(five, late.env()).empty());
    EXPECT_EQ(late.http.requests().size(), 1u);
  }
}

// Goes through parsing, the lookup and the printed answer, so it also covers what the direct calls
// cannot: filtering by the typed prefix (4 keeps 43 and drops 7), the repeated "--branch=" before
// a value, and --run 5 on the line choosing the tasks.
TEST(LiveValues, TheLogsCommandOffersThemForItsFourFlags) {
  struct Case {
    std::vector<std::string> words;
    std::string path;  // the one request
    std::string body;
    std::string answer;
  };
  const Case cases[] = {
      {.words = {"--run", ""},
       .path = kRecentPath,
       .body = kRunsOfMain,
       .answer = "862\tFix the build [success]\n861\tAdd a cache [failure]\n:1\n"},
      {.words = {"--run", "5", "--task", ""},
       .path = repoPath("o/n") + kTasks,
       .body =
           R"({"workflow_runs":[{"id":1326,"name":"build","run_number":5,"status":"success"}]})",
       .answer = "1326\tbuild [success]\n:1\n"},
      {.words = {"--pr", "4"},
       .path = kPullsPath,
       .body =
           R"([{"number":43,"title":"Cache","head":{"ref":"feat/cache"}},{"number":7,"title":"x"}])",
       .answer = "43\tCache [feat/cache]\n:1\n"},
      {.words = {"--branch=f"},
       .path = kPushRunsPath,
       .body =
           R"({"workflow_runs":[{"index_in_repo":9,"prettyref":"feat/a","title":"A","status":"success","event":"push"},)"
           R"({"index_in_repo":8,"prettyref":"main","title":"M","status":"failure","event":"push"}]})",
       .answer = "--branch=feat/a\t#9 success A\n:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    LiveForge forge;
    forge.http.reply(c.path, 200, c.body);
    // A new tree for each line, since parsing stores flag values that must not carry over to the
    // next case.
    const std::unique_ptr<cli::Command> root = newRootCommand(forge.env());
    std::vector<std::string> words = {"__complete", "ci", "logs", "--host", "h", "--repo", "o/n"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    StringWriter out, err;
    EXPECT_FALSE(cli::execute(*root, words, out, err));
    EXPECT_EQ(out.text(), c.answer);
    EXPECT_EQ(err.text(), "");
  }
}

}  // namespace
}  // namespace tolvar
