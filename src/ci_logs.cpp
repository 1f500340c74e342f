// The `ci` and `logs` commands: registration, the action and its modes.
#include "ci_logs.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "build_config.h"
#include "ci_logs_complete.h"
#include "ci_logs_tables.h"
#include "ci_logs_tasklog.h"
#include "ci_logs_tea.h"
#include "http.h"

namespace tolvar {
namespace {

constexpr const char* kLogsLongDescription =
    "View CI run and task logs from Forgejo Actions.\n"
    "\n"
    "Token is read from the tea config file or $FORGEJO_TOKEN.\n"
    "kubectl context must have access to the Forgejo pod.\n"
    "\n"
    "Examples:\n"
    "  tolvar ci logs --pr 42              # list runs for a PR\n"
    "  tolvar ci logs --branch feat/foo    # list push-event runs for a branch\n"
    "  tolvar ci logs --run 862            # list tasks for run 862\n"
    "  tolvar ci logs --run 862 --logs     # print logs for all tasks in run 862\n"
    "  tolvar ci logs --task 1326 --logs   # print logs for a specific task";

std::string str(int64_t n) {
  return std::to_string(n);
}

// The task ID stays out, so one location serves all tasks of a run.
LogLocation logLocation(const LogsOptions& o) {
  return LogLocation{o.ns, o.deployment, o.container, o.logPrefix, o.repo};
}

// Where the output of the modes goes.
struct Output {
  Writer& out;
  Writer& err;
};

// The log is fetched whole before the first byte is written, so a failed fetch leaves out
// untouched.
Status printSingleTaskLog(const LogsOptions& o, const LogsDeps& deps, Writer& out) {
  Result<ChunkedBuffer> log = deps.fetchLog(logLocation(o), o.task);
  if (!log)
    return log.error();
  log->writeTo(out);
  return std::nullopt;
}

// A failed fetch is reported and the next task still gets its turn; output that
// can no longer be written ends the work, since every later log would be lost too.
void printAllTaskLogs(const LogsOptions& o, const std::vector<Task>& tasks, const LogsDeps& deps,
                      Output io) {
  const LogLocation where = logLocation(o);
  // Each log's memory serves the next one, already resident.
  const ChunkedBuffer::Reuse reuse;
  for (const Task& task : tasks) {
    // Written before the fetch, so that an error on err can be matched to the task named last on
    // out.
    io.out.write("=== Task " + str(task.id) + ": " + task.name + " [" + task.status + "] ===\n");
    // Tested before the fetch, so no log is fetched for an output that already failed. A failure
    // while writing a log is noticed here on the next round.
    if (io.out.failure())
      return;
    Result<ChunkedBuffer> log = deps.fetchLog(where, task.id);
    if (!log) {
      // Nothing is returned to the caller, so a failed fetch shows up only as this line on err and
      // does not turn the command's status into an error.
      io.err.write("  error fetching logs: " + log.error().message + "\n");
      continue;
    }
    log->writeTo(io.out);
    io.out.write("\n");
  }
}

// The run header is a courtesy: without it the tasks are still worth showing.
void printTaskListing(ForgeClient& client, const LogsOptions& o, const std::vector<Task>& tasks,
                      Writer& out) {
  Result<WorkflowRun> run = client.runByIndex(o.run);
  if (run) {
    out.write("Run " + str(run->indexInRepo) + ": " + run->status + " [" + run->prettyRef + "] " +
              run->title + "\n\n");
  }
  printTaskList(out, tasks);
  // Takes the number from the flags, since run may hold an error here.
  out.write("\nUse --run " + str(o.run) +
            " --logs to print all logs, or --task <TASK_ID> --logs for one task.\n");
}

// A run without tasks is reported on out and counts as success; only a failure to list the tasks
// becomes an error.
Status runTaskModes(ForgeClient& client, const LogsOptions& o, const LogsDeps& deps, Output io) {
  Result<std::vector<Task>> tasks = client.tasksForRun(o.run);
  if (!tasks)
    return wrapError("fetching tasks", tasks.error());
  if (tasks->empty()) {
    io.out.write("no tasks found for run " + str(o.run) + "\n");
  } else if (o.logs) {
    printAllTaskLogs(o, *tasks, deps, io);
  } else {
    printTaskListing(client, o, *tasks, io.out);
  }
  return std::nullopt;
}

// Takes the result unopened, so that a failed query passes through as the command's error and an
// empty list still succeeds with a message.
Status printRunListing(const Result<std::vector<WorkflowRun>>& runs, Writer& out) {
  if (!runs)
    return runs.error();
  if (runs->empty()) {
    out.write("no runs found\n");
    return std::nullopt;
  }
  printRuns(out, *runs);
  out.write("\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n");
  return std::nullopt;
}

// The mode that the flags pick, after the common start.
Status runMode(const LogsOptions& o, const LogsDeps& deps, Output io) {
  // Needed in every mode, even for a single task's log, which does not use the forge client.
  const std::string token = findToken(o, deps);
  if (token.empty())
    return Error{"no token found; set FORGEJO_TOKEN or configure tea"};
  ForgeClient client(o.host, o.repo, token, deps.newHttpClient(0));

  // A task with --logs wins over --run, --pr and --branch. Without --logs, --task has no effect
  // here and the other flags decide.
  if (o.task != 0 && o.logs)
    return printSingleTaskLog(o, deps, io.out);

  // Comes before the test of --run, so a failed lookup ends that mode too.
  Result<RunSelection> selection = RunSelection::lookUp(client, o);
  if (!selection)
    return selection.error();
  if (o.run != 0)
    return runTaskModes(client, o, deps, io);
  // Written before the runs are queried, so the branch is shown even if that query then fails.
  if (selection->pullRequest())
    io.out.write("PR #" + str(o.pr) + " \u2192 branch: " + selection->branch() + "\n\n");
  return printRunListing(selection->runs(client), io.out);
}

}  // namespace

LogsDeps realLogsDeps() {
  LogsDeps deps;
  deps.getenv = [](const char* name) {
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  // tea's files are found under HOME, read through the same environment access.
  deps.teaToken = [env = deps.getenv](std::string_view host) {
    // env is a copy of the function, not a reference into deps, so this closure stays valid when
    // deps is moved or copied. HOME is read at each call.
    return tokenFromTeaConfigIn(env("HOME"), host);
  };
  deps.newHttpClient = [env = deps.getenv](long timeoutMs) {
    HttpOptions options;
    options.timeoutMs = timeoutMs;
    options.caFile = env("SSL_CERT_FILE");
    options.caDir = env("SSL_CERT_DIR");
    return newHttpClient(options);
  };
  deps.nowMs = [] {
    // The steady clock is unaffected by changes to the system time. Its starting point is
    // arbitrary, so only differences between two readings mean anything.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  };
  // Children are looked up on the PATH of the invocation, read here with the rest.
  std::shared_ptr<ProcessRunner> runner = newProcessRunner(deps.getenv("PATH"));
  // std::function needs a copyable callable, so the runner is held by shared_ptr: copies of
  // fetchLog share one runner, which lives as long as the last of them.
  deps.fetchLog = [runner](const LogLocation& where, int64_t taskId) {
    return fetchTaskLogs(*runner, where, taskId);
  };
  return deps;
}

Status runLogs(const LogsOptions& options, const LogsDeps& deps, Writer& out, Writer& err) {
  Status status = runMode(options, deps, Output{out, err});
  // A write failure takes precedence over the mode's own status. The modes do not return write
  // errors themselves, so without this test a listing cut short by a closed pipe could end as
  // success.
  if (out.failure())
    return out.failure();
  return status;
}

// The flags and the action keep referring to options, so it must outlive root. deps is taken over,
// and the caller need not keep it.
void registerCiCommands(cli::Command& root, LogsOptions& options, LogsDeps deps) {
  auto& ci =
      root.addCommand(std::make_unique<cli::Command>("ci", "Interact with Forgejo Actions CI"));
  auto logs = std::make_unique<cli::Command>("logs", "View Forgejo Actions run/task logs",
                                             kLogsLongDescription);
  // One constant set of dependencies for the action and the completers, kept alive by whichever
  // closure lasts longest.
  auto shared = std::make_shared<const LogsDeps>(std::move(deps));
  // options is captured by reference because the flag values are filled in only after
  // registration; a copy made here would miss them.
  logs->action = [&options, shared](cli::Command&, const std::vector<std::string>&,
                                    const cli::Streams& io) {
    return runLogs(options, *shared, io.out, io.err);
  };
  logs->stringFlag(&options.host, "host", TOLVAR_DEFAULT_HOST, "Forgejo hostname");
  logs->stringFlag(&options.repo, "repo", "orvanel/tolvar", "repo in owner/name form");
  logs->stringFlag(&options.ns, "namespace", "dev", "Kubernetes namespace of the Forgejo pod");
  logs->stringFlag(&options.deployment, "deployment", "forgejo",
                   "Deployment name for kubectl exec");
  logs->stringFlag(&options.container, "container", "forgejo", "Container name inside the pod");
  logs->stringFlag(&options.logPrefix, "log-prefix", "/data/gitea/actions_log",
                   "path prefix in pod where action logs are stored");
  // For --run and --task, 0 means not given: runMode compares them with 0 to choose the mode, so
  // an explicit 0 acts like leaving the flag out.
  logs->intFlag(&options.pr, "pr", 0, "PR number");
  logs->stringFlag(&options.branch, "branch", "", "branch name (push-event runs only)");
  logs->intFlag(&options.run, "run", 0, "run index (user-visible number)");
  logs->intFlag(&options.task, "task", 0, "task (job) ID");
  logs->boolFlag(&options.logs, "logs", false, "fetch and print logs for selected task(s)");
  // Must come before the move below, which leaves logs empty.
  registerLogsCompleters(*logs, options, shared);
  ci.addCommand(std::move(logs));
}

}  // namespace tolvar
