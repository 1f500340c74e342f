#include "logs.h"

#include <gtest/gtest.h>

#include <functional>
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
#include "root.h"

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

const std::string kApi = "https://forge.test/api/v1/repos/o/r/";

struct Outcome {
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
  explicit FullWriter(int okWrites) : left_(okWrites) {}
  void write(std::string_view bytes) override {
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
  testing::FakeEnv world;
  FakeHttp& http = world.http;

  Fixture() {
    world.environment.vars["FORGEJO_TOKEN"] = "t0k";
    world.environment.vars["HOME"] = "/home/u";
  }
  void withoutEnvToken() { world.environment.vars.erase("FORGEJO_TOKEN"); }

  void stub(const std::string& path, std::string body, long status = 200) {
    http.reply(kApi + path, status, std::move(body));
  }

  // The next log fetch, of the file at path: kubectl's output, then zstd's, or the
  // failure of the one that fails.
  void expectLog(const std::string& path, const Result<std::string>& log,
                 bool kubectlFails = false) {
    testing::ProcessCall kubectl{"kubectl",
                                 {"exec", "-n", "", "deployment/", "-c", "", "--", "cat", path},
                                 std::nullopt,
                                 StderrMode::Inherit};
    if (kubectlFails) {
      world.processes.expect(kubectl, log.error());
      return;
    }
    world.processes.expect(kubectl, testing::ranWith("zst:" + path));
    world.processes.expect(
        testing::ProcessCall{"zstd", {"-d", "--stdout", "-"}, "zst:" + path, StderrMode::Collect},
        log ? testing::ranWith(*log) : Result<SubprocessOutput>(log.error()));
  }

  // The files whose logs were fetched, in order.
  std::vector<std::string> fetched() const {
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
    Status status = runLogs(options, world.env(), out ? *out : collected, err);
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

// One row: flags, what the server and the children answer, and the whole of both
// streams and the error. Every stub must be used and nothing else asked for.
struct RunCase {
  std::string name;
  std::function<void(LogsOptions&)> flags;
  struct Answer {
    std::string path;  // below the repository
    std::string body;
    long status = 200;
  };
  std::vector<Answer> answers;
  struct Log {
    std::string path;  // the file in the pod
    Result<std::string> text;
    bool kubectlFails = false;
  };
  std::vector<Log> logs;
  std::string wantOut = {};
  std::string wantErr = {};
  std::string wantError = {};  // empty: success
};

const std::string kMain = "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1";
const std::string kTasks = "actions/tasks?limit=50&page=1";
const std::string kRecent = "actions/runs?limit=50&page=1";
const std::string kTasksHint =
    "\nUse --run 862 --logs to print all logs, or --task <TASK_ID> --logs for one task.\n";

TEST(LogsRun, EveryModeOverStubbedAnswers) {
  const RunCase cases[] = {
      {"default branch listing",
       [](LogsOptions&) {},
       {{kMain, listJson({runJson(9, 862, "main", "Fix the build", "success")})}},
       {},
       kRunsHeader + "862    success      main           push       Fix the build\n" + kRunsHint},
      {"no runs", [](LogsOptions&) {}, {{kMain, listJson({})}}, {}, "no runs found\n"},
      {"pull request: the head branch is looked up, the arrow line comes first",
       [](LogsOptions& o) { o.pr = 42; },
       {{"pulls/42", R"({"head":{"ref":"feat/x"}})"},
        {"actions/runs?ref=refs%2Fheads%2Ffeat%2Fx&limit=20&page=1",
         listJson({runJson(1, 5, "feat/x", "a", "success")})},
        {kRecent, "boom", 500}},
       {},
       "PR #42 \u2192 branch: feat/x\n\n",
       "",
       "fetching runs: HTTP 500: boom"},
      {"pull request from a fork: only its own #N runs, its branch never asked for",
       [](LogsOptions& o) { o.pr = 42; },
       {{"pulls/42", R"({"head":{"ref":"main","repo_id":29},"base":{"ref":"main","repo_id":17}})"},
        {kRecent, listJson({runJson(3, 7, "#42", "fork run", "success"),
                        runJson(2, 6, "main", "ours", "success")})}},
       {},
       "PR #42 \u2192 branch: main\n\n" + kRunsHeader +
           "7      success      #42            push       fork run\n" + kRunsHint},
      {"pull request whose head is in this repository: its branch and its #N runs",
       [](LogsOptions& o) { o.pr = 42; },
       {{"pulls/42", R"({"head":{"ref":"main","repo_id":17},"base":{"ref":"main","repo_id":17}})"},
        {kMain, listJson({runJson(2, 6, "main", "ours", "success")})},
        {kRecent, listJson({runJson(3, 7, "#42", "fork run", "success"),
                        runJson(2, 6, "main", "ours", "success")})}},
       {},
       "PR #42 \u2192 branch: main\n\n" + kRunsHeader +
           "6      success      main           push       ours\n"
           "7      success      #42            push       fork run\n" +
           kRunsHint},
      {"pull request with a branch: no lookup",
       [](LogsOptions& o) {
         o.pr = 42;
         o.branch = "feat/foo";
       },
       {{"actions/runs?ref=refs%2Fheads%2Ffeat%2Ffoo&limit=20&page=1", listJson({})},
        {kRecent, listJson({})}},
       {},
       "PR #42 \u2192 branch: feat/foo\n\nno runs found\n"},
      {"pull request 0 is no pull request",
       [](LogsOptions& o) { o.pr = 0; },
       {{kMain, listJson({})}},
       {},
       "no runs found\n"},
      {"a negative pull request is none either",
       [](LogsOptions& o) { o.pr = -5; },
       {{kMain, listJson({})}},
       {},
       "no runs found\n"},
      {"a failed pull request lookup ends even the task modes",
       [](LogsOptions& o) {
         o.pr = 42;
         o.run = 862;
       },
       {{"pulls/42", "{\"message\":\"not found\"}\n", 404}},
       {},
       "",
       "",
       "fetching PR: HTTP 404: {\"message\":\"not found\"}^J"},
      {"task listing with the run header; --task is ignored without --logs",
       [](LogsOptions& o) {
         o.run = 862;
         o.task = 1326;
       },
       {{kTasks,
         listJson({taskJson(1326, "build", 862, "failure"), taskJson(1325, "lint", 861, "ok")})},
        {"actions/runs?run_number=862&limit=1", listJson({runJson(9, 862, "main", "Fix", "failure")})}},
       {},
       "Run 862: failure [main] Fix\n\n" + kTasksHeader + "1326     failure      build\n" +
           kTasksHint},
      {"task listing without the run header when the run is not found",
       [](LogsOptions& o) { o.run = 862; },
       {{kTasks, listJson({taskJson(1326, "build", 862, "failure")})},
        {"actions/runs?run_number=862&limit=1", listJson({})}},
       {},
       kTasksHeader + "1326     failure      build\n" + kTasksHint},
      {"a run without tasks",
       [](LogsOptions& o) { o.run = -3; },
       {{kTasks, listJson({})}},
       {},
       "no tasks found for run -3\n"},
      {"a run without tasks, with --logs",
       [](LogsOptions& o) {
         o.run = -3;
         o.logs = true;
       },
       {{kTasks, listJson({})}},
       {},
       "no tasks found for run -3\n"},
      {"a task answer that is no JSON",
       [](LogsOptions& o) { o.run = 862; },
       {{kTasks, ""}},
       {},
       "",
       "",
       "fetching tasks: JSON: incomplete JSON"},
      {"single task log: printed as it is, no request",
       [](LogsOptions& o) {
         o.task = -5;
         o.logs = true;
         o.run = 862;
         o.pr = 42;
       },
       {},
       {{"/o/r/-5/-5.log.zst", std::string("line 1\nno final break")}},
       "line 1\nno final break"},
      {"single task log: a failure is the error",
       [](LogsOptions& o) {
         o.task = 7;
         o.logs = true;
       },
       {},
       {{"/o/r/07/7.log.zst", Error{"exit status 1"}}},
       "",
       "",
       "zstd decompress: exit status 1"},
      {"all tasks: a failed fetch is reported and the next task goes on, no run header lookup",
       [](LogsOptions& o) {
         o.run = 862;
         o.logs = true;
       },
       {{kTasks, listJson({taskJson(3, "a", 862, "success"), taskJson(2, "b", 862, "failure"),
                       taskJson(1, "c", 862, "success")})}},
       {{"/o/r/03/3.log.zst", std::string("log a\n")},
        {"/o/r/02/2.log.zst", Error{"exit status 1"}, true},
        {"/o/r/01/1.log.zst", std::string("")}},
       "=== Task 3: a [success] ===\nlog a\n\n"
       "=== Task 2: b [failure] ===\n"
       "=== Task 1: c [success] ===\n\n",
       "  error fetching logs: kubectl exec cat /o/r/02/2.log.zst: exit status 1\n"},
      {"--logs without --task or --run is a run listing",
       [](LogsOptions& o) {
         o.logs = true;
         o.branch = "dev";
       },
       {{"actions/runs?ref=refs%2Fheads%2Fdev&limit=20&page=1", listJson({})}},
       {},
       "no runs found\n"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const RunCase::Answer& a : c.answers)
      f.stub(a.path, a.body, a.status);
    for (const RunCase::Log& log : c.logs)
      f.expectLog(log.path, log.text, log.kubectlFails);
    LogsOptions o = base();
    c.flags(o);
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
    f.stub("actions/runs?run_number=862&limit=1",
           listJson({runJson(9, 862, "ma\\u009bin", title, "failure\\r")}));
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
    f.stub("pulls/42", R"({"head":{"ref":"x\u001b]0;owned\u0007"}})");
    f.stub("actions/runs?ref=refs%2Fheads%2Fx%1B%5D0%3Bowned%07&limit=20&page=1", listJson({}));
    f.stub(kRecent, listJson({}));
    const Outcome r = f.run(o);
    EXPECT_EQ(r.out, "PR #42 \u2192 branch: x^[]0;owned^G\n\nno runs found\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(LogsRun, WithoutAnyTokenNothingHappens) {
  for (bool singleTask : {false, true}) {
    Fixture f;
    f.withoutEnvToken();
    LogsOptions o = base();
    if (singleTask)
      o.task = 1326, o.logs = true;
    const Outcome r = f.run(o);
    EXPECT_EQ(r.error, "no token found; set FORGEJO_TOKEN or configure tea");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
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
  f.stub(kMain, listJson({}));
  const Outcome r = f.run(base());
  EXPECT_EQ(r.out, "no runs found\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(f.http.requests().at(0).headers,
            (HttpHeaders{{"Authorization", "token from-tea"}, {"Accept", "application/json"}}));
}

TEST(LogsRun, ClientWaitsWithoutATimeLimit) {
  Fixture f;
  f.stub("actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1", listJson({}));
  f.run(base());
  EXPECT_EQ(f.http.clientsMade, std::vector<long>{0});
  EXPECT_TRUE(f.http.timeoutsSet.empty());
}

TEST(LogsRun, FailedStandardOutputIsTheErrorOfEveryMode) {
  struct Case {
    std::string name;
    std::function<void(LogsOptions&)> flags;
    std::map<std::string, std::string> stubs;  // path below the repository -> body
    std::string error = "write /dev/stdout: no space left on device";
    bool fetchesLog = false;
  };
  const std::string main = "actions/runs?ref=refs%2Fheads%2Fmain&limit=20&page=1";
  const std::string tasks = "actions/tasks?limit=50&page=1";
  const std::string oneRun = listJson({runJson(9, 862, "main", "Fix", "success")});
  const std::string oneTask = listJson({taskJson(1326, "build", 862, "failure")});
  const Case cases[] = {
      {"run listing", [](LogsOptions&) {}, {{main, oneRun}}},
      {"no runs found", [](LogsOptions&) {}, {{main, listJson({})}}},
      {"pull request listing",
       [](LogsOptions& o) {
         o.pr = 42;
         o.branch = "main";
       },
       {{main, oneRun}, {"actions/runs?limit=50&page=1", listJson({})}}},
      {"task listing",
       [](LogsOptions& o) { o.run = 862; },
       {{tasks, oneTask}, {"actions/runs?run_number=862&limit=1", oneRun}}},
      {"no tasks found", [](LogsOptions& o) { o.run = 862; }, {{tasks, listJson({})}}},
      {"single task log",
       [](LogsOptions& o) {
         o.task = 1326;
         o.logs = true;
       },
       {},
       "write /dev/stdout: no space left on device",
       true},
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
    if (c.fetchesLog)
      f.expectLog("/o/r/2e/1326.log.zst", std::string("the log\n"));
    LogsOptions o = base();
    c.flags(o);
    FullWriter out(0);
    Outcome r = f.run(o, &out);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.err, "");
  }
}

TEST(LogsRun, WriteFailureWinsOverALaterQueryError) {
  Fixture f;
  LogsOptions o = base();
  o.pr = 42;
  o.branch = "b";
  f.stub("actions/runs?ref=refs%2Fheads%2Fb&limit=20&page=1", "down", 502);
  FullWriter out(0);
  EXPECT_EQ(f.run(o, &out).error, "write /dev/stdout: no space left on device");
}

TEST(LogsRun, AllTasksModeStopsFetchingOnceOutputFails) {
  Fixture f;
  LogsOptions o = base();
  o.run = 862;
  o.logs = true;
  f.stub("actions/tasks?limit=50&page=1",
         listJson({taskJson(3, "a", 862, "success"), taskJson(2, "b", 862, "success"),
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

TEST(LogsCommand, CommandLinesGiveTheseOptions) {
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
    testing::FakeEnv world;
    int ran = 0;
    LogsOptions options;
    auto ci = std::make_unique<cli::Command>("ci", "Interact with Forgejo Actions CI");
    ci->addCommand(newLogsCommand(world.env(), [&](const LogsOptions& o, Writer&, Writer&) {
      ++ran;
      options = o;
      return Status{};
    }));
    cli::Command root("tolvar", "MIRQ tolvar monorepo toolkit");
    root.addCommand(std::move(ci));
    StringWriter out, err;
    const Status failed = cli::execute(root, c.words, out, err);
    ASSERT_FALSE(failed) << failed->message;
    EXPECT_EQ(ran, 1);
    LogsOptions want = defaults;
    c.want(want);
    EXPECT_EQ(options, want);
  }
}

}  // namespace
}  // namespace tolvar
