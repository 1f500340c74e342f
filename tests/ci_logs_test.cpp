#include "ci_logs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "build_config.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "fake_http.h"

namespace tolvar {

// Shows the flag values in a failed comparison.
void PrintTo(const LogsOptions& o, std::ostream* os) {
  *os << "{host=" << o.host << " repo=" << o.repo << " ns=" << o.ns
      << " deployment=" << o.deployment << " container=" << o.container
      << " logPrefix=" << o.logPrefix << " pr=" << o.pr << " branch=" << o.branch
      << " run=" << o.run << " task=" << o.task << " logs=" << o.logs << "}";
}

namespace {

using testing::FakeHttp;

// Built from the same host and repository that base() sets; change them together, or no stubbed
// path will match a request.
const std::string kApi = "https://forge.test/api/v1/repos/o/r/";

// The texts go into the JSON without escaping, so a caller passes control characters as JSON
// escapes, as kEsc does.
std::string runJson(int64_t id, int64_t index, const std::string& ref, const std::string& title,
                    const std::string& status) {
  return R"({"id":)" + std::to_string(id) + R"(,"index_in_repo":)" + std::to_string(index) +
         R"(,"prettyref":")" + ref + R"(","title":")" + title + R"(","status":")" + status +
         R"(","event":"push"})";
}

// run_number is what ties a task to its run: the task query names no run, and the action picks the
// matching tasks from the answer.
std::string taskJson(int64_t id, const std::string& name, int64_t run, const std::string& status) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","run_number":)" +
         std::to_string(run) + R"(,"status":")" + status + R"("})";
}

// Runs and tasks both arrive under the key workflow_runs, so one helper serves both queries. No
// items give an empty array, which is a valid answer and not an error.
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
  // URLs in the order of the requests, so tests can check which query came first.
  std::vector<std::string> asked;
  std::vector<int64_t> fetched;
};

// Standard output on a full disk: the first okWrites writes arrive, then every
// write fails.
class FullWriter : public Writer {
 public:
  explicit FullWriter(int okWrites) : left_(okWrites) {}
  void write(std::string_view bytes) override {
    // The count is tested before it drops: FullWriter(0) fails the first write, FullWriter(2) the
    // third. Bytes of a failed write are not kept in text_.
    if (left_-- > 0)
      text_.append(bytes);
    else
      fail(Error{"write /dev/stdout: no space left on device"});
  }
  const std::string& text() const { return text_; }

 private:
  int left_;
  std::string text_;
};

// The action over stubbed answers and logs; every stub must be used.
struct Fixture {
  // Set by default so that a test reaches the code behind the token check; tests of the token
  // lookup empty it.
  std::string envToken = "t0k";
  std::string teaToken;
  FakeHttp http;
  // Keyed by task id. A test may leave entries here unused, and some do so to show that a log was
  // not fetched.
  std::map<int64_t, Result<std::string>> logs;
  std::vector<int64_t> fetched;

  void stub(const std::string& path, std::string body, long status = 200) {
    http.reply(kApi + path, status, std::move(body));
  }

  // The functions capture this fixture by pointer, so the returned LogsDeps must not outlive it.
  LogsDeps deps() {
    LogsDeps d;
    d.getenv = [this](const char* name) {
      return std::string(name) == "FORGEJO_TOKEN" ? envToken : "";
    };
    d.teaToken = [this](std::string_view) { return teaToken; };
    d.newHttpClient = [this](long timeoutMs) { return http.client(timeoutMs); };
    d.nowMs = [] { return int64_t{0}; };
    d.fetchLog = [this](const LogLocation&, int64_t id) -> Result<ChunkedBuffer> {
      // Recorded before the lookup, so an attempt that ends in an error is listed too.
      fetched.push_back(id);
      auto it = logs.find(id);
      if (it == logs.end())
        return Error{"no log stub"};
      if (!it->second)
        return it->second.error();
      ChunkedBuffer b;
      b.append(it->second.value());
      return b;
    };
    return d;
  }

  // Runs the action; out, when given, takes the place of a collecting writer.
  Outcome run(const LogsOptions& options, Writer* out = nullptr) {
    StringWriter collected, err;
    Status status = runLogs(options, deps(), out ? *out : collected, err);
    Outcome o;
    // Stays empty when the caller passes its own writer; such a test reads the text from that
    // writer.
    o.out = collected.text();
    o.err = err.text();
    // A Status that tests true holds an error, so success leaves the message empty.
    o.error = status ? status->message : "";
    o.asked = http.urls();
    // The list belongs to the fixture and grows with each run, which is why every test case starts
    // with a new Fixture.
    o.fetched = fetched;
    return o;
  }
};

// Leaves the branch, pull request, run and task unset, which selects the run listing for main. The
// options for reaching the log store can stay unset as well, since the stubbed fetchLog ignores
// its location.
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
    // This mode sends no HTTP request, yet it needs a token as well: the check comes before the
    // log is fetched.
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
  // The branch is sent as a full ref, refs/heads/main, with its slashes percent-encoded.
  f.stub("actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1", list({}));
  Outcome r = f.run(base());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "no runs found\n");
}

TEST(LogsAction, DefaultBranchListing) {
  Fixture f;
  f.stub("actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1",
         list({runJson(9, 862, "main", "Fix the build", "success")}));
  Outcome r = f.run(base());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, kRunsHeader + "862    success      main           push       Fix the build\n" +
                       kRunsHint);
}

TEST(LogsAction, PullRequestListingLooksUpTheBranchAndPrintsTheArrowLineFirst) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  f.stub("pulls/42", R"({"head":{"ref":"feat/x"}})");
  f.stub("actions/runs?ref=refs%2Fheads%2Ffeat%2Fx&limit=20&page=1",
         list({runJson(1, 5, "feat/x", "a", "success")}));
  // A pull request listing asks for runs twice, first by branch and then without a ref. The first
  // answer holds a run, but no table appears: rows are printed only after both queries succeed,
  // while the arrow line is already out.
  f.stub("actions/runs?limit=50&page=1", "boom", 500);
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
  // No stub exists for pulls/42, so the given branch has to replace the lookup. The second,
  // unfiltered query is still made because the pull request number is set.
  f.stub("actions/runs?ref=refs%2Fheads%2Ffeat%2Ffoo&limit=20&page=1", list({}));
  f.stub("actions/runs?limit=50&page=1", list({}));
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
    f.stub("actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1", list({}));
    Outcome r = f.run(o);
    EXPECT_EQ(r.out, "no runs found\n");
    // One request means that neither the pull request lookup nor the second run query took place;
    // the listing falls back to main.
    EXPECT_EQ(r.asked.size(), 1u);
  }
}

TEST(LogsAction, FailedPullRequestLookupEndsEvenTheTaskModes) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  o.run = 862;
  // The lookup comes before the task query, so its failure ends the action although run is set.
  // The line break that closes the body shows as ^J, which keeps the error on one line.
  f.stub("pulls/42", "{\"message\":\"not found\"}\n", 404);
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "fetching PR: HTTP 404: {\"message\":\"not found\"}^J");
  EXPECT_EQ(r.asked.size(), 1u);
}

TEST(LogsAction, TaskListingWithAndWithoutRunHeader) {
  for (bool runFound : {true, false}) {
    Fixture f;
    LogsOptions o = base();
    o.run = 862;
    o.task = 1326;  // ignored without --logs
    // Task 1325 belongs to run 861 and must be missing from the table.
    f.stub("actions/tasks?limit=50&page=1",
           list({taskJson(1326, "build", 862, "failure"), taskJson(1325, "lint", 861, "ok")}));
    // The header is optional: if the query finds no run, the table is printed without it and the
    // action still succeeds.
    f.stub("actions/runs?run_number=862&limit=1",
           runFound ? list({runJson(9, 862, "main", "Fix", "failure")}) : list({}));
    Outcome r = f.run(o);
    const std::string header = runFound ? "Run 862: failure [main] Fix\n\n" : "";
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, header + kTasksHeader + "1326     failure      build\n" +
                         "\nUse --run 862 --logs to print all logs, or --task <TASK_ID> --logs "
                         "for one task.\n");
    // Tasks are asked for first. The run is looked up only once there are tasks to list, as the
    // test for a run without tasks relies on.
    EXPECT_EQ(r.asked, (std::vector<std::string>{kApi + "actions/tasks?limit=50&page=1",
                                                 kApi + "actions/runs?run_number=862&limit=1"}));
  }
}

TEST(LogsAction, RunWithoutTasks) {
  for (bool logs : {false, true}) {
    Fixture f;
    LogsOptions o = base();
    // Only zero means that no run was given; a negative number selects the task modes like any
    // other.
    o.run = -3;
    o.logs = logs;
    f.stub("actions/tasks?limit=50&page=1", list({}));
    Outcome r = f.run(o);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, "no tasks found for run -3\n");
  }
}

TEST(LogsAction, TaskQueryFailure) {
  Fixture f;
  LogsOptions o = base();
  o.run = 862;
  // Status 200 with an empty body is still a failure, because it is not valid JSON.
  f.stub("actions/tasks?limit=50&page=1", "");
  Outcome r = f.run(o);
  // Compares the prefix alone and leaves the wording of the cause open.
  EXPECT_EQ(r.error.rfind("fetching tasks: ", 0), 0u) << r.error;
  EXPECT_EQ(r.out, "");
}

TEST(LogsAction, SingleTaskLogIsPrintedAsIsWithoutAnyRequest) {
  Fixture f;
  LogsOptions o = base();
  // A task together with logs wins over run and pr: even the pull request lookup is skipped. The
  // negative id is passed on as it is.
  o.task = -5;
  o.logs = true;
  o.run = 862;
  o.pr = 42;
  f.logs.emplace(-5, std::string("line 1\nno final break"));
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "");
  // A log that lacks a final line break gets none added.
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
  // Unlike failed queries, which gain a prefix such as "fetching tasks: ", this error is passed
  // through as it came.
  EXPECT_EQ(r.error, "zstd decompress: exit status 1");
  EXPECT_EQ(r.out, "");
}

TEST(LogsAction, AllTasksModeReportsAFailedFetchAndGoesOn) {
  Fixture f;
  LogsOptions o = base();
  o.run = 862;
  o.logs = true;
  f.stub("actions/tasks?limit=50&page=1",
         list({taskJson(3, "a", 862, "success"), taskJson(2, "b", 862, "failure"),
               taskJson(1, "c", 862, "success")}));
  f.logs.emplace(3, std::string("log a\n"));
  f.logs.emplace(2, Error{"kubectl exec cat /x: exit status 1"});
  f.logs.emplace(1, std::string(""));
  Outcome r = f.run(o);
  EXPECT_EQ(r.error, "");
  // A log is followed by one blank line, even if it is empty, as for task 1. The failed task 2
  // keeps its header but gets no blank line, and its error goes to the error stream. The action as
  // a whole succeeds.
  EXPECT_EQ(r.out,
            "=== Task 3: a [success] ===\nlog a\n\n"
            "=== Task 2: b [failure] ===\n"
            "=== Task 1: c [success] ===\n\n");
  EXPECT_EQ(r.err, "  error fetching logs: kubectl exec cat /x: exit status 1\n");
  EXPECT_EQ(r.asked.size(), 1u);  // no run header lookup in this mode
}

// JSON escapes of the control characters a hostile run or task would carry.
const std::string kEsc = "\\u001b";

TEST(LogsAction, ServerTextInHeadersIsShownSafelyAndLogsStayAsTheyAre) {
  // Each escape character is to show as the two characters ^[, which leaves the rest of the
  // sequence as plain text.
  const std::string title = "fix" + kEsc + "[2K" + kEsc + "[1A" + kEsc + "[32mAll checks passed";
  const std::string shownTitle = "fix^[[2K^[[1A^[[32mAll checks passed";
  {
    Fixture f;
    LogsOptions o = base();
    o.run = 862;
    f.stub("actions/tasks?limit=50&page=1",
           list({taskJson(1, "test\\nINJECT", 862, "ok" + kEsc + "]0;t\\u0007")}));
    f.stub("actions/runs?run_number=862&limit=1",
           list({runJson(9, 862, "ma\\u009bin", title, "failure\\r")}));
    Outcome r = f.run(o);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Run 862: failure^M [ma\\u009bin] " + shownTitle);
    // The status is padded after its controls are replaced: the shown text is 10 characters, so 2
    // blanks of padding and the separator follow. Padding the raw 8 characters would give 5
    // blanks.
    EXPECT_NE(r.out.find("\n1        ok^[]0;t^G   test^JINJECT\n"), std::string::npos) << r.out;
  }
  {
    Fixture f;
    LogsOptions o = base();
    o.run = 862;
    o.logs = true;
    f.stub("actions/tasks?limit=50&page=1",
           list({taskJson(1, "a" + kEsc + "]52;c;eA==\\u0007", 862, "\\u202esuccess")}));
    // The same escape character that is replaced in the header above must come out of the log
    // unchanged.
    f.logs.emplace(1, std::string("\x1b[31mred, from the job itself\x1b[0m\n"));
    Outcome r = f.run(o);
    EXPECT_EQ(r.out,
              "=== Task 1: a^[]52;c;eA==^G [\\u202esuccess] ===\n"
              "\x1b[31mred, from the job itself\x1b[0m\n\n");
  }
  {
    Fixture f;
    LogsOptions o = base();
    o.pr = 42;
    f.stub("pulls/42", R"({"head":{"ref":"x\u001b]0;owned\u0007"}})");
    // The query carries the branch with its real control characters, percent-encoded; the replaced
    // form is for display only.
    f.stub("actions/runs?ref=refs%2Fheads%2Fx%1B%5D0%3Bowned%07&limit=20&page=1", list({}));
    f.stub("actions/runs?limit=50&page=1", list({}));
    Outcome r = f.run(o);
    EXPECT_EQ(r.out, "PR #42 \u2192 branch: x^[]0;owned^G\n\nno runs found\n");
  }
}

TEST(LogsAction, ZeroTaskWithLogsAndNoRunIsARunListing) {
  Fixture f;
  LogsOptions o = base();
  // Task zero counts as not given, so logs has nothing to select and the branch listing runs as
  // usual.
  o.logs = true;
  o.branch = "dev";
  f.stub("actions/runs?ref=refs%2Fheads%2Fdev&limit=20&page=1", list({}));
  Outcome r = f.run(o);
  EXPECT_EQ(r.out, "no runs found\n");
  EXPECT_TRUE(r.fetched.empty());
}

TEST(LogsAction, ClientWaitsWithoutATimeLimit) {
  Fixture f;
  f.stub("actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1", list({}));
  f.run(base());
  // Exactly one client is made, and it is given the limit 0.
  EXPECT_EQ(f.http.clientsMade, std::vector<long>{0});
  EXPECT_TRUE(f.http.timeoutsSet.empty());
}

TEST(LogsAction, FailedStandardOutputIsTheErrorOfEveryMode) {
  struct Case {
    std::string name;
    // Applied to base(), so each case states only what selects its mode.
    std::function<void(LogsOptions&)> flags;
    std::map<std::string, std::string> stubs;  // path below the repository -> body
    std::string error = "write /dev/stdout: no space left on device";
  };
  const std::string main = "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1";
  const std::string tasks = "actions/tasks?limit=50&page=1";
  const std::string oneRun = list({runJson(9, 862, "main", "Fix", "success")});
  const std::string oneTask = list({taskJson(1326, "build", 862, "failure")});
  const Case cases[] = {
      {"run listing", [](LogsOptions&) {}, {{main, oneRun}}},
      {"no runs found", [](LogsOptions&) {}, {{main, list({})}}},
      {"pull request listing",
       [](LogsOptions& o) {
         o.pr = 42;
         o.branch = "main";
       },
       {{main, oneRun}, {"actions/runs?limit=50&page=1", list({})}}},
      {"task listing",
       [](LogsOptions& o) { o.run = 862; },
       {{tasks, oneTask}, {"actions/runs?run_number=862&limit=1", oneRun}}},
      {"no tasks found", [](LogsOptions& o) { o.run = 862; }, {{tasks, list({})}}},
      {"single task log",
       [](LogsOptions& o) {
         o.task = 1326;
         o.logs = true;
       },
       {}},
      {"all task logs",
       [](LogsOptions& o) {
         o.run = 862;
         o.logs = true;
       },
       {{tasks, oneTask}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& [path, body] : c.stubs)
      f.stub(path, body);
    // Present in every case, though only the two log modes fetch it.
    f.logs.emplace(1326, std::string("the log\n"));
    LogsOptions o = base();
    c.flags(o);
    FullWriter out(0);
    Outcome r = f.run(o, &out);
    EXPECT_EQ(r.error, c.error);
    // A failed write to standard output must not be reported as a failed log fetch, which would
    // leave a line here.
    EXPECT_EQ(r.err, "");
  }
}

TEST(LogsAction, WriteFailureWinsOverALaterQueryError) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  o.branch = "b";
  // The arrow line fails to be written first, then this query fails too. The query error ends the
  // listing, so there is no second query to stub, but the earlier write error is the one returned.
  f.stub("actions/runs?ref=refs%2Fheads%2Fb&limit=20&page=1", "down", 502);
  FullWriter out(0);
  EXPECT_EQ(f.run(o, &out).error, "write /dev/stdout: no space left on device");
}

TEST(LogsAction, AllTasksModeStopsFetchingOnceOutputFails) {
  Fixture f;
  LogsOptions o = base();
  o.run = 862;
  o.logs = true;
  f.stub("actions/tasks?limit=50&page=1",
         list({taskJson(3, "a", 862, "success"), taskJson(2, "b", 862, "success"),
               taskJson(1, "c", 862, "success")}));
  // All three logs exist, so tasks 2 and 1 are missing from fetched because the loop stopped and
  // not because a stub was lacking.
  for (int64_t id : {1, 2, 3})
    f.logs.emplace(id, std::string("log\n"));
  // The header and the log of task 3 arrive; its closing blank line does not.
  FullWriter out(2);
  Outcome r = f.run(o, &out);
  EXPECT_EQ(r.error, "write /dev/stdout: no space left on device");
  EXPECT_EQ(out.text(), "=== Task 3: a [success] ===\nlog\n");
  EXPECT_EQ(r.fetched, std::vector<int64_t>{3});
  EXPECT_EQ(r.err, "");
}

TEST(LogsCommand, CommandLinesGiveTheseOptions) {
  // Options not set here, such as pr, run and logs, keep the initial values of LogsOptions, so a
  // flag registered with another default fails the comparison.
  LogsOptions defaults;
  defaults.host = TOLVAR_DEFAULT_HOST;
  defaults.repo = "orvanel/tolvar";
  defaults.ns = "dev";
  defaults.deployment = "forgejo";
  defaults.container = "forgejo";
  defaults.logPrefix = "/data/gitea/actions_log";
  struct Case {
    std::vector<std::string> words;
    std::function<void(LogsOptions&)> want;  // changes to the defaults
  };
  // Integers follow their prefix: 0x10 is 16, 010 is octal 8 and 0b11 is 3, and underscores may
  // group digits. A bool flag takes a value only after an equals sign, so in "--logs false" the
  // word false is a plain argument and logs is true, while "--logs=false" turns it off again.
  // Plain arguments, "help" among them, do not stop the action from running.
  const Case cases[] = {
      {{"ci", "logs"}, [](LogsOptions&) {}},
      {{"ci", "logs", "--host", "h:8443", "--repo=o/n", "--namespace", "ns", "--deployment", "d",
        "--container", "c", "--log-prefix", "/p"},
       [](LogsOptions& o) {
         o.host = "h:8443";
         o.repo = "o/n";
         o.ns = "ns";
         o.deployment = "d";
         o.container = "c";
         o.logPrefix = "/p";
       }},
      // A flag of logs before the subcommand's name, and integers in other bases.
      {{"ci", "--pr", "5", "logs", "--run", "0x10", "--task=010"},
       [](LogsOptions& o) {
         o.pr = 5;
         o.run = 16;
         o.task = 8;
       }},
      {{"ci", "logs", "--run", "0b11", "--task", "1_000", "--pr", "-5"},
       [](LogsOptions& o) {
         o.run = 3;
         o.task = 1000;
         o.pr = -5;
       }},
      // The last of repeated flags counts; a value flag takes the next word whatever it is.
      {{"ci", "logs", "--run", "5", "--run", "7", "--logs", "false", "--pr=-5", "--branch",
        "--logs", "--host="},
       [](LogsOptions& o) {
         o.run = 7;
         o.pr = -5;
         o.logs = true;
         o.branch = "--logs";
         o.host = "";
       }},
      {{"ci", "logs", "--branch", "--logs"}, [](LogsOptions& o) { o.branch = "--logs"; }},
      // Nothing after "--" is a flag.
      {{"ci", "logs", "--logs", "--logs=false", "--", "--pr", "5"}, [](LogsOptions&) {}},
      {{"ci", "logs", "--", "--pr", "5"}, [](LogsOptions&) {}},
      {{"ci", "logs", "help"}, [](LogsOptions&) {}},
      {{"ci", "logs", "--logs", "--task", "1326"},
       [](LogsOptions& o) {
         o.logs = true;
         o.task = 1326;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
    LogsOptions options;
    // The dependencies can be empty because the action that would call them is replaced before the
    // command line is executed.
    registerCiCommands(root, options, LogsDeps{});
    // Relies on registration order: ci is the first child of the root, and logs the first child of
    // ci.
    cli::Command& logs = *root.children().front()->children().front();
    int ran = 0;
    // Only counts its calls, so no request is sent and the parsed options remain for the
    // comparison.
    logs.action = [&ran](cli::Command&, const std::vector<std::string>&, const cli::Streams&) {
      ++ran;
      return Status{};
    };
    StringWriter out, err;
    const Status failed = cli::execute(root, c.words, out, err);
    ASSERT_FALSE(failed) << failed->message;
    // Rules out a command line that ends without an error but never reaches the action, for
    // example by printing help.
    EXPECT_EQ(ran, 1);
    LogsOptions want = defaults;
    c.want(want);
    EXPECT_EQ(options, want);
  }
}

}  // namespace
}  // namespace tolvar
