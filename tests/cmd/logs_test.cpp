#include "logs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "build_config.h"
#include "command.h"
#include "execute.h"
#include "fake_env.h"
#include "forge_answers.h"
#include "forge_queries.h"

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
using testing::listJson;
using testing::runJson;
using testing::taskJson;
using testing::queries::branchRuns;
using testing::queries::kRecentRuns;
using testing::queries::kTasks;
using testing::queries::pull;
using testing::queries::runNumbered;

struct Outcome {
  // Stays empty when run is given a writer of its own, as the text then goes there.
  std::string out;
  std::string err;
  std::string error;  // empty: success
  std::vector<std::string> asked;
  std::vector<std::string> fetched;  // the log files read
};

// Standard output on a full disk: the first okWrites writes arrive, then every
// write fails.
class FullWriter : public Writer {
 public:
  // With okWrites 0 the very first write fails.
  explicit FullWriter(int okWrites) : left_(okWrites) {}
  void write(std::string_view bytes) override {
    // Counts calls, not bytes. With 2, the first two calls find 2 and 1 and append; the third
    // finds 0 and fails, as do later ones, which find negative numbers. A failing write leaves
    // nothing in text_.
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
  // Declared before http, which binds to a part of it during construction.
  testing::FakeEnv world;
  FakeHttp& http = world.http;

  Fixture() {
    world.environment.vars["FORGEJO_TOKEN"] = "t0k";
    world.environment.vars["HOME"] = "/home/u";
  }
  void withoutEnvToken() { world.environment.vars.erase("FORGEJO_TOKEN"); }

  void stub(const std::string& path, std::string body, long status = 200) {
    http.reply(testing::queries::repoApi("forge.test", "o/r") + path, status, std::move(body));
  }

  // The next log fetch, of the file at path: kubectl's output, then zstd's, or the
  // failure of the one that fails.
  void expectLog(const std::string& path, const Result<std::string>& log,
                 bool kubectlFails = false) {
    // Namespace, deployment and container are empty because base() leaves them so. A test that
    // sets one of them needs a different expectation. The log prefix is empty as well, so file
    // paths begin with the repository.
    testing::ProcessCall kubectl{"kubectl",
                                 {"exec", "-n", "", "deployment/", "-c", "", "--", "cat", path},
                                 std::nullopt,
                                 StderrMode::Inherit};
    // Without output from kubectl there is nothing to decompress, so no zstd call is expected. The
    // log must hold an error in this case.
    if (kubectlFails) {
      world.processes.expect(kubectl, log.error());
      return;
    }
    // This marker takes the place of the compressed bytes. The same text is expected as zstd's
    // input, which checks that kubectl's output is handed on unchanged.
    world.processes.expect(kubectl, testing::ranWith("zst:" + path));
    world.processes.expect(
        testing::ProcessCall{"zstd", {"-d", "--stdout", "-"}, "zst:" + path, StderrMode::Collect},
        log ? testing::ranWith(*log) : Result<SubprocessOutput>(log.error()));
  }

  // The files whose logs were fetched, in order.
  std::vector<std::string> fetched() const {
    // The path is the last argument of "cat", so back() finds it. The zstd calls are passed over,
    // or each log would count twice.
    std::vector<std::string> paths;
    for (const testing::ProcessCall& call : world.processes.calls()) {
      if (call.program == "kubectl")
        paths.push_back(call.args.back());
    }
    return paths;
  }

  // Runs the action; out, when given, takes the place of a collecting writer.
  Outcome run(const LogsOptions& options, Writer* out = nullptr) {
    StringWriter collected, err;
    Status status = runLogs(options, world.env(), {out ? *out : collected, err});
    Outcome o;
    o.out = collected.text();
    o.err = err.text();
    o.error = status ? status->message : "";
    o.asked = http.urls();
    o.fetched = fetched();
    return o;
  }
};

LogsOptions base() {
  return {.host = "forge.test", .repo = "o/r"};
}

const std::string kRunsHeader =
    "INDEX  STATUS       REF            EVENT      TITLE\n" + std::string(90, '-') + "\n";
const std::string kTasksHeader = "TASK_ID  STATUS       NAME\n" + std::string(60, '-') + "\n";
const std::string kRunsHint =
    "\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n";

// One row: flags, what the server and the children answer, and the whole of both
// streams and the error. Every stub must be used and nothing else asked for.
struct RunCase {
  std::string name;
  LogsOptions flags = {};  // host and repo are always forge.test and o/r
  struct Answer {
    std::string path;  // below the repository
    std::string body;
    long status = 200;
  };
  std::vector<Answer> answers = {};
  struct Log {
    std::string path;  // the file in the pod
    Result<std::string> text;
    bool kubectlFails = false;
  };
  std::vector<Log> logs = {};
  std::string wantOut = {};
  std::string wantErr = {};
  std::string wantError = {};  // empty: success
};

// Names run 862, so it fits only rows that list the tasks of that run.
const std::string kTasksHint =
    "\nUse --run 862 --logs to print all logs, or --task <TASK_ID> --logs for one task.\n";

TEST(LogsRun, EveryModeOverStubbedAnswers) {
  const RunCase cases[] = {
      {.name = "default branch listing",
       .answers = {{.path = branchRuns("main"),
                    .body = listJson({runJson(9, 862, "main", "Fix the build", "success")})}},
       .wantOut = kRunsHeader + "862    success      main           push       Fix the build\n" +
                  kRunsHint},
      {.name = "no runs",
       .answers = {{.path = branchRuns("main"), .body = listJson({})}},
       .wantOut = "no runs found\n"},
      {.name = "pull request: the head branch is looked up, the arrow line comes first",
       .flags = {.pr = 42},
       .answers = {{.path = pull(42), .body = R"({"head":{"ref":"feat/x"}})"},
                   {.path = branchRuns("feat%2Fx"),
                    .body = listJson({runJson(1, 5, "feat/x", "a", "success")})},
                   {.path = kRecentRuns, .body = "boom", .status = 500}},
       .wantOut = "PR #42 \u2192 branch: feat/x\n\n",
       .wantError = "fetching runs: HTTP 500: boom"},
      {.name = "pull request from a fork: only its own #N runs, its branch never asked for",
       .flags = {.pr = 42},
       .answers =
           {{.path = pull(42),
             .body = R"({"head":{"ref":"main","repo_id":29},"base":{"ref":"main","repo_id":17}})"},
            {.path = kRecentRuns,
             .body = listJson({runJson(3, 7, "#42", "fork run", "success"),
                               runJson(2, 6, "main", "ours", "success")})}},
       .wantOut = "PR #42 \u2192 branch: main\n\n" + kRunsHeader +
                  "7      success      #42            push       fork run\n" + kRunsHint},
      {.name = "pull request whose head is in this repository: its branch and its #N runs",
       .flags = {.pr = 42},
       .answers =
           {{.path = pull(42),
             .body = R"({"head":{"ref":"main","repo_id":17},"base":{"ref":"main","repo_id":17}})"},
            {.path = branchRuns("main"),
             .body = listJson({runJson(2, 6, "main", "ours", "success")})},
            {.path = kRecentRuns,
             .body = listJson({runJson(3, 7, "#42", "fork run", "success"),
                               runJson(2, 6, "main", "ours", "success")})}},
       .wantOut = "PR #42 \u2192 branch: main\n\n" + kRunsHeader +
                  "6      success      main           push       ours\n"
                  "7      success      #42            push       fork run\n" +
                  kRunsHint},
      {.name = "pull request with a branch: no lookup",
       .flags = {.pr = 42, .branch = "feat/foo"},
       .answers = {{.path = branchRuns("feat%2Ffoo"), .body = listJson({})},
                   {.path = kRecentRuns, .body = listJson({})}},
       .wantOut = "PR #42 \u2192 branch: feat/foo\n\nno runs found\n"},
      {.name = "pull request 0 is no pull request",
       .flags = {.pr = 0},
       .answers = {{.path = branchRuns("main"), .body = listJson({})}},
       .wantOut = "no runs found\n"},
      {.name = "a negative pull request is none either",
       .flags = {.pr = -5},
       .answers = {{.path = branchRuns("main"), .body = listJson({})}},
       .wantOut = "no runs found\n"},
      {.name = "a failed pull request lookup ends even the task modes",
       .flags = {.pr = 42, .run = 862},
       .answers = {{.path = pull(42), .body = "{\"message\":\"not found\"}\n", .status = 404}},
       .wantError = "fetching PR: HTTP 404: {\"message\":\"not found\"}\n"},
      {.name = "task listing with the run header; --task is ignored without --logs",
       .flags = {.run = 862, .task = 1326},
       .answers = {{.path = kTasks,
                    .body = listJson({taskJson(1326, "build", 862, "failure"),
                                      taskJson(1325, "lint", 861, "ok")})},
                   {.path = runNumbered(862),
                    .body = listJson({runJson(9, 862, "main", "Fix", "failure")})}},
       .wantOut = "Run 862: failure [main] Fix\n\n" + kTasksHeader +
                  "1326     failure      build\n" + kTasksHint},
      {.name = "task listing without the run header when the run is not found",
       .flags = {.run = 862},
       .answers = {{.path = kTasks, .body = listJson({taskJson(1326, "build", 862, "failure")})},
                   {.path = runNumbered(862), .body = listJson({})}},
       .wantOut = kTasksHeader + "1326     failure      build\n" + kTasksHint},
      {.name = "a run without tasks",
       .flags = {.run = -3},
       .answers = {{.path = kTasks, .body = listJson({})}},
       .wantOut = "no tasks found for run -3\n"},
      {.name = "a run without tasks, with --logs",
       .flags = {.run = -3, .logs = true},
       .answers = {{.path = kTasks, .body = listJson({})}},
       .wantOut = "no tasks found for run -3\n"},
      {.name = "a task answer that is no JSON",
       .flags = {.run = 862},
       .answers = {{.path = kTasks, .body = ""}},
       .wantError = "fetching tasks: JSON: incomplete JSON"},
      {.name = "single task log: printed as it is, no request",
       .flags = {.pr = 42, .run = 862, .task = -5, .logs = true},
       .logs = {{.path = "/o/r/-5/-5.log.zst", .text = std::string("line 1\nno final break")}},
       .wantOut = "line 1\nno final break"},
      {.name = "single task log: a failure is the error",
       .flags = {.task = 7, .logs = true},
       .logs = {{.path = "/o/r/07/7.log.zst", .text = Error{"exit status 1"}}},
       .wantError = "zstd decompress: exit status 1"},
      {.name = "all tasks: a failed fetch is reported and the next task goes on, no run header "
               "lookup",
       .flags = {.run = 862, .logs = true},
       .answers = {{.path = kTasks,
                    .body = listJson({taskJson(3, "a", 862, "success"),
                                      taskJson(2, "b", 862, "failure"),
                                      taskJson(1, "c", 862, "success")})}},
       .logs = {{.path = "/o/r/03/3.log.zst", .text = std::string("log a\n")},
                {.path = "/o/r/02/2.log.zst", .text = Error{"exit status 1"}, .kubectlFails = true},
                {.path = "/o/r/01/1.log.zst", .text = std::string("")}},
       .wantOut = "=== Task 3: a [success] ===\nlog a\n\n"
                  "=== Task 2: b [failure] ===\n"
                  "=== Task 1: c [success] ===\n\n",
       .wantErr = "  error fetching logs: kubectl exec cat /o/r/02/2.log.zst: exit status 1\n"},
      {.name = "--logs without --task or --run is a run listing",
       .flags = {.branch = "dev", .logs = true},
       .answers = {{.path = branchRuns("dev"), .body = listJson({})}},
       .wantOut = "no runs found\n"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const RunCase::Answer& a : c.answers)
      f.stub(a.path, a.body, a.status);
    for (const RunCase::Log& log : c.logs)
      f.expectLog(log.path, log.text, log.kubectlFails);
    LogsOptions o = c.flags;
    o.host = "forge.test";
    o.repo = "o/r";
    const Outcome r = f.run(o);
    EXPECT_EQ(r.out, c.wantOut);
    EXPECT_EQ(r.err, c.wantErr);
    EXPECT_EQ(r.error, c.wantError);
  }
}

// JSON escapes of the control characters a hostile run or task would carry.
const std::string kEsc = "\\u001b";

TEST(LogsRun, ServerTextInHeadersIsShownSafelyAndLogsStayAsTheyAre) {
  const std::string title = "fix" + kEsc + "[2K" + kEsc + "[1A" + kEsc + "[32mAll checks passed";
  const std::string shownTitle = "fix^[[2K^[[1A^[[32mAll checks passed";
  {
    Fixture f;
    LogsOptions o = base();
    o.run = 862;
    f.stub(kTasks, listJson({taskJson(1, "test\\nINJECT", 862, "ok" + kEsc + "]0;t\\u0007")}));
    f.stub(runNumbered(862), listJson({runJson(9, 862, "ma\\u009bin", title, "failure\\r")}));
    const Outcome r = f.run(o);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Run 862: failure^M [ma\\u009bin] " + shownTitle + "\n\n" + kTasksHeader +
                         "1        ok^[]0;t^G   test^JINJECT\n" + kTasksHint);
  }
  {
    Fixture f;
    LogsOptions o = base();
    o.run = 862;
    o.logs = true;
    f.stub(kTasks,
           listJson({taskJson(1, "a" + kEsc + "]52;c;eA==\\u0007", 862, "\\u202esuccess")}));
    f.expectLog("/o/r/01/1.log.zst", std::string("\x1b[31mred, from the job itself\x1b[0m\n"));
    const Outcome r = f.run(o);
    EXPECT_EQ(r.out,
              "=== Task 1: a^[]52;c;eA==^G [\\u202esuccess] ===\n"
              "\x1b[31mred, from the job itself\x1b[0m\n\n");
    EXPECT_EQ(r.err, "");
  }
  {
    Fixture f;
    LogsOptions o = base();
    o.pr = 42;
    f.stub(pull(42), R"({"head":{"ref":"x\u001b]0;owned\u0007"}})");
    f.stub(branchRuns("x%1B%5D0%3Bowned%07"), listJson({}));
    f.stub(kRecentRuns, listJson({}));
    const Outcome r = f.run(o);
    EXPECT_EQ(r.out, "PR #42 \u2192 branch: x^[]0;owned^G\n\nno runs found\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(LogsRun, WithoutAnyTokenNothingHappens) {
  // Reading a single log asks the server nothing, yet it needs a token just like the listing does.
  for (bool singleTask : {false, true}) {
    Fixture f;
    f.withoutEnvToken();
    LogsOptions o = base();
    // The comma makes this one statement, so both assignments belong to the if.
    if (singleTask)
      o.task = 1326, o.logs = true;
    const Outcome r = f.run(o);
    EXPECT_EQ(r.error, "no token found; set FORGEJO_TOKEN or configure tea");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The token is checked before any request or child process starts.
    EXPECT_TRUE(r.asked.empty());
    EXPECT_TRUE(r.fetched.empty());
  }
}

TEST(LogsRun, AnEmptyEnvironmentTokenFallsBackToTea) {
  if (testing::kTeaStandIn)
    GTEST_SKIP() << "this build links a stand-in for the tea lookup";
  Fixture f;
  f.withoutEnvToken();
  f.world.files.add("/home/u/.config/tea/config.yml",
                    "logins:\n  - name: l\n    url: https://forge.test\n    token: from-tea\n");
  f.stub(branchRuns("main"), listJson({}));
  const Outcome r = f.run(base());
  EXPECT_EQ(r.out, "no runs found\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(f.http.requests().at(0).headers,
            (HttpHeaders{{"Authorization", "token from-tea"}, {"Accept", "application/json"}}));
}

TEST(LogsRun, ClientWaitsWithoutATimeLimit) {
  Fixture f;
  f.stub(branchRuns("main"), listJson({}));
  f.run(base());
  ASSERT_EQ(f.http.clientsMade.size(), 1u);
  EXPECT_FALSE(f.http.clientsMade[0].deadline);
}

TEST(LogsRun, FailedStandardOutputIsTheErrorOfEveryMode) {
  struct Case {
    std::string name;
    LogsOptions flags = {};
    std::map<std::string, std::string> stubs = {};  // path below the repository -> body
    bool fetchesLog = false;
  };
  const std::string oneRun = listJson({runJson(9, 862, "main", "Fix", "success")});
  const std::string oneTask = listJson({taskJson(1326, "build", 862, "failure")});
  const Case cases[] = {
      {.name = "run listing", .stubs = {{branchRuns("main"), oneRun}}},
      {.name = "no runs found", .stubs = {{branchRuns("main"), listJson({})}}},
      {.name = "pull request listing",
       .flags = {.pr = 42, .branch = "main"},
       .stubs = {{branchRuns("main"), oneRun}, {kRecentRuns, listJson({})}}},
      {.name = "task listing",
       .flags = {.run = 862},
       .stubs = {{kTasks, oneTask}, {runNumbered(862), oneRun}}},
      {.name = "no tasks found", .flags = {.run = 862}, .stubs = {{kTasks, listJson({})}}},
      {.name = "single task log", .flags = {.task = 1326, .logs = true}, .fetchesLog = true},
      {.name = "all task logs", .flags = {.run = 862, .logs = true}, .stubs = {{kTasks, oneTask}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& [path, body] : c.stubs)
      f.stub(path, body);
    if (c.fetchesLog)
      f.expectLog("/o/r/2e/1326.log.zst", std::string("the log\n"));
    LogsOptions o = c.flags;
    o.host = "forge.test";
    o.repo = "o/r";
    FullWriter out(0);
    Outcome r = f.run(o, &out);
    EXPECT_EQ(r.error, "write /dev/stdout: no space left on device");
    EXPECT_EQ(r.err, "");
  }
}

TEST(LogsRun, WriteFailureWinsOverALaterQueryError) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  o.branch = "b";
  f.stub(branchRuns("b"), "down", 502);
  FullWriter out(0);
  EXPECT_EQ(f.run(o, &out).error, "write /dev/stdout: no space left on device");
}

TEST(LogsRun, AllTasksModeStopsFetchingOnceOutputFails) {
  Fixture f;
  LogsOptions o = base();
  o.run = 862;
  o.logs = true;
  f.stub(kTasks, listJson({taskJson(3, "a", 862, "success"), taskJson(2, "b", 862, "success"),
                           taskJson(1, "c", 862, "success")}));
  f.expectLog("/o/r/03/3.log.zst", std::string("log\n"));
  // The header and the log of task 3 arrive; its closing blank line does not.
  FullWriter out(2);
  Outcome r = f.run(o, &out);
  EXPECT_EQ(r.error, "write /dev/stdout: no space left on device");
  EXPECT_EQ(out.text(), "=== Task 3: a [success] ===\nlog\n");
  EXPECT_EQ(r.fetched, std::vector<std::string>{"/o/r/03/3.log.zst"});
  EXPECT_EQ(r.err, "");
}

// The options a command line gives: the flags' defaults, but where a row says otherwise.
struct Parsed {
  std::string host = TOLVAR_DEFAULT_HOST;
  std::string repo = "orvanel/tolvar";
  std::string ns = "dev";
  std::string deployment = "forgejo";
  std::string container = "forgejo";
  std::string logPrefix = "/data/gitea/actions_log";
  int64_t pr = 0;
  std::string branch = {};
  int64_t run = 0;
  int64_t task = 0;
  bool logs = false;

  LogsOptions options() const {
    return {.host = host,
            .repo = repo,
            .ns = ns,
            .deployment = deployment,
            .container = container,
            .logPrefix = logPrefix,
            .pr = pr,
            .branch = branch,
            .run = run,
            .task = task,
            .logs = logs};
  }
};

struct OptionsCase {
  std::vector<std::string> words;
  Parsed want;
};

// Runs each row's words against root, which holds `logs` or is it, and checks the options
// that reached the action.
template <class MakeRoot>
void checkOptions(const std::vector<OptionsCase>& cases, MakeRoot makeRoot) {
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    testing::FakeEnv world;
    int ran = 0;
    LogsOptions options;
    const std::unique_ptr<cli::Command> root =
        makeRoot(newLogsCommand(world.env(), [&](const LogsOptions& o, const cli::Streams&) {
          ++ran;
          options = o;
          return Status{};
        }));
    StringWriter out, err;
    const Status failed = cli::execute(*root, c.words, out, err);
    ASSERT_FALSE(failed) << failed->message;
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(options, c.want.options());
  }
}

TEST(LogsCommand, CommandLinesGiveTheseOptions) {
  checkOptions(
      {
          {.words = {}, .want = {}},
          {.words = {"--host", "h:8443", "--repo=o/n", "--namespace", "ns", "--deployment", "d",
                     "--container", "c", "--log-prefix", "/p"},
           .want = {.host = "h:8443",
                    .repo = "o/n",
                    .ns = "ns",
                    .deployment = "d",
                    .container = "c",
                    .logPrefix = "/p"}},
          // Integers in other bases.
          {.words = {"--pr", "5", "--run", "0x10", "--task=010"},
           .want = {.pr = 5, .run = 16, .task = 8}},
          {.words = {"--run", "0b11", "--task", "1_000", "--pr", "-5"},
           .want = {.pr = -5, .run = 3, .task = 1000}},
          // The last of repeated flags counts; a value flag takes the next word whatever it is.
          {.words = {"--run", "5", "--run", "7", "--logs", "--pr=-5", "--branch", "--logs",
                     "--host="},
           .want = {.host = "", .pr = -5, .branch = "--logs", .run = 7, .logs = true}},
          {.words = {"--branch", "--logs"}, .want = {.branch = "--logs"}},
          // Nothing after "--" is a flag.
          {.words = {"--logs", "--logs=false", "--", "--pr", "5"}, .want = {}},
          {.words = {"--", "--pr", "5"}, .want = {}},
          {.words = {"--logs", "--task", "1326"}, .want = {.task = 1326, .logs = true}},
      },
      [](std::unique_ptr<cli::Command> logs) { return logs; });
}

// Below a parent, as in the tool, a flag of logs may stand before its name, and the words
// that are no flag reach it as words it ignores. (Alone, logs would be the root, where
// such a word is an unknown command.)
TEST(LogsCommand, BelowAParentFlagsMayComeFirstAndOtherWordsAreIgnored) {
  checkOptions(
      {
          {.words = {"--pr", "5", "logs", "--run", "0x10"}, .want = {.pr = 5, .run = 16}},
          // A bool flag takes no word after it: "false" stays a word of its own.
          {.words = {"logs", "--logs", "false", "--run", "7"}, .want = {.run = 7, .logs = true}},
          {.words = {"logs", "help"}, .want = {}},
      },
      [](std::unique_ptr<cli::Command> logs) {
        auto parent = std::make_unique<cli::Command>("parent", "");
        parent->addCommand(std::move(logs));
        return parent;
      });
}

}  // namespace
}  // namespace tolvar
