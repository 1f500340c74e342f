// The `logs` command: its flags, the action and its modes.
#include "logs.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "build_config.h"
#include "http.h"
#include "logs_complete.h"
#include "run_selection.h"
#include "tables.h"
#include "task_logs.h"
#include "tea_token.h"
#include "text/terminal.h"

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

// A server's text as it may reach a terminal.
std::string safe(std::string_view s) {
  return text::terminalSafe(s);
}

// Filled by position, so the order must match LogLocation's fields. Every value is a string, so
// the compiler would hardly notice two of them swapped.
LogLocation logLocation(const LogsOptions& o) {
  return LogLocation{o.namespaceName, o.deployment, o.container, o.logPrefix, o.repo};
}

Failure printSingleTaskLog(const LogsOptions& o, const Env& env, Writer& out) {
  // zstd's output fills the pages that its input gives back, already resident.
  const ChunkedBuffer::Reuse reuse;
  // The whole log is fetched before the first byte is written, so a failed fetch prints nothing to
  // out and its error becomes the command's. A failed write is left for runLogs to find.
  Result<ChunkedBuffer> log = fetchTaskLogs(env.processes, logLocation(o), o.task);
  if (!log)
    return log.error();
  log->writeTo(out);
  return std::nullopt;
}

// A failed fetch is reported and the next task still gets its turn; output that
// can no longer be written ends the work, since every later log would be lost too.
void printAllTaskLogs(const LogsOptions& o, const std::vector<Task>& tasks, const Env& env,
                      const cli::Streams& io) {
  const LogLocation where = logLocation(o);
  // Each log's memory serves the next one, already resident, but for the blocks
  // that went into a pipe by reference.
  const ChunkedBuffer::Reuse reuse;
  for (const Task& task : tasks) {
    io.out.write("=== Task " + std::to_string(task.id) + ": " + safe(task.name) + " [" +
                 safe(task.status) + "] ===\n");
    // Checked after the header and before the fetch, so no further log is fetched for an output
    // that is gone. A failure while the previous log was written is caught here too, one task
    // later.
    if (io.out.failure())
      return;
    Result<ChunkedBuffer> log = fetchTaskLogs(env.processes, where, task.id);
    // The error goes to io.err and not to the caller, so runTaskModes still returns success after
    // it.
    if (!log) {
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
  // A failed lookup drops the header without a message, and the task table follows directly.
  if (run) {
    out.write("Run " + std::to_string(run->indexInRepo) + ": " + safe(run->status) + " [" +
              safe(run->prettyRef) + "] " + safe(run->title) + "\n\n");
  }
  printTaskList(out, tasks);
  out.write("\nUse --run " + std::to_string(o.run) +
            " --logs to print all logs, or --task <TASK_ID> --logs for one task.\n");
}

Failure runTaskModes(ForgeClient& client, const LogsOptions& o, const Env& env,
                     const cli::Streams& io) {
  Result<std::vector<Task>> tasks = client.tasksForRun(o.run);
  if (!tasks)
    return wrapError("fetching tasks", tasks.error());
  // A run without tasks is an answer, not an error: the message goes to io.out and the command
  // succeeds.
  if (tasks->empty()) {
    io.out.write("no tasks found for run " + std::to_string(o.run) + "\n");
  } else if (o.logs) {
    printAllTaskLogs(o, *tasks, env, io);
  } else {
    printTaskListing(client, o, *tasks, io.out);
  }
  return std::nullopt;
}

Failure printRunListing(const Result<std::vector<WorkflowRun>>& runs, Writer& out) {
  // Takes the Result itself, so runMode can hand over what the selection returned and have its
  // error passed on here.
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
Failure runMode(const LogsOptions& o, const Env& env, const cli::Streams& io) {
  const std::string token = findToken(env, o.host);
  // Tested before a mode is picked, so every mode needs a token, even the single-task log, which
  // does not use the client.
  if (token.empty())
    return Error{"no token found; set FORGEJO_TOKEN or configure tea"};
  ForgeClient client(o.host, o.repo, token, env.http.newClient({}));

  // Decided before the selection is looked up, so --run, --pr and --branch have no effect here:
  // `--task 1326 --logs --run 862` prints the log of task 1326 alone. Without --logs, --task picks
  // no mode, and the line goes on to the run's tasks or the run listing.
  if (o.task != 0 && o.logs)
    return printSingleTaskLog(o, env, io.out);

  Result<RunSelection> selection = RunSelection::lookUp(client, o.pr, o.branch);
  // The lookup comes before the test of --run, so a failed one ends the command even when --run is
  // given.
  if (!selection)
    return selection.error();
  // Zero is the flag's default and stands for "not given".
  if (o.run != 0)
    return runTaskModes(client, o, env, io);
  // Written before the runs are requested, so the branch line is already out when that request
  // fails.
  if (selection->pullRequest())
    io.out.write("PR #" + std::to_string(o.pr) + " \u2192 branch: " + safe(selection->branch()) +
                 "\n\n");
  return printRunListing(selection->runs(client), io.out);
}

}  // namespace

Failure runLogs(const LogsOptions& options, const Env& env, const cli::Streams& io) {
  Failure status = runMode(options, env, io);
  // A write failure replaces whatever runMode returned, success included. Most writes in the modes
  // go unchecked, so without this test a truncated listing would end as a success.
  if (io.out.failure())
    return io.out.failure();
  return status;
}

std::unique_ptr<cli::Command> newLogsCommand(const Env& env, LogsRun run) {
  auto logs = std::make_unique<cli::Command>("logs", "View Forgejo Actions run/task logs",
                                             kLogsLongDescription);
  // Shared because the flags write into this object while the action and the completers read it,
  // all after this function has returned. Each closure's shared_ptr keeps the flags' variables
  // alive.
  auto options = std::make_shared<LogsOptions>();
  // An empty run, the default argument, selects the real action; a given one receives the parsed
  // options instead.
  if (!run)
    run = [env](const LogsOptions& o, const cli::Streams& io) { return runLogs(o, env, io); };
  logs->action = [options, run = std::move(run)](
                     const cli::Invocation&, const std::vector<std::string>&,
                     const cli::Streams& io) { return run(*options, io); };
  // Each live value reads the flags of the line being completed.
  const auto live = [&options, &env](LiveValues candidates) -> cli::ValueCompleter {
    // Captures copies, unlike live itself: the completer is called after newLogsCommand has
    // returned, when references to its locals would dangle.
    return [candidates, options, env](const cli::Command&, std::string_view) {
      return candidates(*options, env);
    };
  };
  LogsOptions& o = *options;
  logs->stringFlag(&o.host, "host", TOLVAR_DEFAULT_HOST, "Forgejo hostname");
  logs->stringFlag(&o.repo, "repo", "orvanel/tolvar", "repo in owner/name form");
  logs->stringFlag(&o.namespaceName, "namespace", "dev", "Kubernetes namespace of the Forgejo pod");
  logs->stringFlag(&o.deployment, "deployment", "forgejo", "Deployment name for kubectl exec");
  logs->stringFlag(&o.container, "container", "forgejo", "Container name inside the pod");
  logs->stringFlag(&o.logPrefix, "log-prefix", "/data/gitea/actions_log",
                   "path prefix in pod where action logs are stored");
  // The 0 defaults of --pr, --run and --task mean "not given" to the code that reads them, as the
  // empty string does for --branch.
  logs->intFlag(&o.pr, "pr", 0, "PR number").completer(live(prCandidates));
  logs->stringFlag(&o.branch, "branch", "", "branch name (push-event runs only)")
      .completer(live(branchCandidates));
  // Completers see the other flags of the line: with --pr or --branch given, the --run values are
  // narrowed to that selection, and `--run 862 --task` offers the tasks of run 862.
  logs->intFlag(&o.run, "run", 0, "run index (user-visible number)").completer(live(runCandidates));
  logs->intFlag(&o.task, "task", 0, "task (job) ID").completer(live(taskCandidates));
  logs->boolFlag(&o.logs, "logs", false, "fetch and print logs for selected task(s)");
  return logs;
}

}  // namespace tolvar
