// The `ci` and `logs` commands: registration, the action and its modes.
#include "ci_logs.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "build_config.h"
#include "ci_logs_complete.h"
#include "ci_logs_tables.h"
#include "ci_logs_tea.h"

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

LogLocation logLocation(const LogsOptions& o) {
  return LogLocation{o.ns, o.deployment, o.container, o.logPrefix, o.repo};
}

std::string findToken(const LogsOptions& o, LogsDeps& deps) {
  std::string token = deps.getenv("FORGEJO_TOKEN");
  if (token.empty())
    token = deps.teaToken(o.host);
  return token;
}

Status printSingleTaskLog(const LogsOptions& o, LogsDeps& deps) {
  Result<ChunkedBuffer> log = deps.fetchLog(logLocation(o), o.task);
  if (!log)
    return log.error();
  log->writeTo(deps.out);
  return std::nullopt;
}

// A failed fetch is reported and the next task still gets its turn.
void printAllTaskLogs(const LogsOptions& o, const std::vector<ciTask>& tasks, LogsDeps& deps) {
  const LogLocation where = logLocation(o);
  for (const ciTask& task : tasks) {
    deps.out.write("=== Task " + str(task.ID) + ": " + task.Name + " [" + task.Status + "] ===\n");
    Result<ChunkedBuffer> log = deps.fetchLog(where, task.ID);
    if (!log) {
      deps.err.write("  error fetching logs: " + log.error().message + "\n");
      continue;
    }
    log->writeTo(deps.out);
    deps.out.write("\n");
  }
}

// The run header is a courtesy: without it the tasks are still worth showing.
void printTaskListing(forgejoClient& client, const LogsOptions& o, const std::vector<ciTask>& tasks,
                      Writer& out) {
  Result<workflowRun> run = client.runByIndex(o.run);
  if (run) {
    out.write("Run " + str(run->IndexInRepo) + ": " + run->Status + " [" + run->PrettyRef + "] " +
              run->Title + "\n\n");
  }
  printTaskList(out, tasks);
  out.write("\nUse --run " + str(o.run) +
            " --logs to print all logs, or --task <TASK_ID> --logs for one task.\n");
}

Status runTaskModes(forgejoClient& client, const LogsOptions& o, LogsDeps& deps) {
  Result<std::vector<ciTask>> tasks = client.tasksForRun(o.run);
  if (!tasks)
    return wrapError("fetching tasks", tasks.error());
  if (tasks->empty()) {
    deps.out.write("no tasks found for run " + str(o.run) + "\n");
  } else if (o.logs) {
    printAllTaskLogs(o, *tasks, deps);
  } else {
    printTaskListing(client, o, *tasks, deps.out);
  }
  return std::nullopt;
}

Status printRunListing(Result<std::vector<workflowRun>> runs, Writer& out) {
  if (!runs)
    return wrapError("fetching runs", runs.error());
  if (runs->empty()) {
    out.write("no runs found\n");
    return std::nullopt;
  }
  printRuns(out, *runs);
  out.write("\nUse --run <INDEX> to list tasks, or --run <INDEX> --logs to print logs.\n");
  return std::nullopt;
}

}  // namespace

LogsDeps realLogsDeps(Writer& out, Writer& err) {
  const char* path = std::getenv("PATH");
  std::shared_ptr<ProcessRunner> runner = newProcessRunner(path ? path : "");
  return LogsDeps{
      out,
      err,
      [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
      },
      [](std::string_view host) { return tokenFromTeaConfig(host); },
      [] { return newHttpClient(); },
      [runner](const LogLocation& where, int64_t taskId) {
        return fetchTaskLogs(*runner, where, taskId);
      },
  };
}

Status runLogs(const LogsOptions& o, LogsDeps& deps) {
  const std::string token = findToken(o, deps);
  if (token.empty())
    return Error{"no token found; set FORGEJO_TOKEN or configure tea"};
  forgejoClient client(o.host, o.repo, token, deps.newHttpClient());

  if (o.task != 0 && o.logs)
    return printSingleTaskLog(o, deps);

  std::string branch = o.branch;
  if (o.pr > 0 && o.branch.empty()) {
    Result<std::string> head = client.prBranch(o.pr);
    if (!head)
      return wrapError("fetching PR", head.error());
    branch = std::move(*head);
  }

  if (o.run != 0)
    return runTaskModes(client, o, deps);
  if (o.pr > 0) {
    deps.out.write("PR #" + str(o.pr) + " \u2192 branch: " + branch + "\n\n");
    return printRunListing(client.runsForPR(o.pr, branch), deps.out);
  }
  return printRunListing(client.runsForBranch(branch.empty() ? "main" : branch), deps.out);
}

void registerCiCommands(cli::Command& root, LogsOptions& options) {
  auto& ci =
      root.addCommand(std::make_unique<cli::Command>("ci", "Interact with Forgejo Actions CI"));
  auto logs = std::make_unique<cli::Command>("logs", "View Forgejo Actions run/task logs",
                                             kLogsLongDescription);
  logs->action = [&options](cli::Command&, const std::vector<std::string>&,
                            const cli::Streams& io) {
    LogsDeps deps = realLogsDeps(io.out, io.err);
    return runLogs(options, deps);
  };
  logs->stringFlag(&options.host, "host", TOLVAR_DEFAULT_HOST, "Forgejo hostname");
  logs->stringFlag(&options.repo, "repo", "orvanel/tolvar", "repo in owner/name form");
  logs->stringFlag(&options.ns, "namespace", "dev", "Kubernetes namespace of the Forgejo pod");
  logs->stringFlag(&options.deployment, "deployment", "forgejo",
                   "Deployment name for kubectl exec");
  logs->stringFlag(&options.container, "container", "forgejo", "Container name inside the pod");
  logs->stringFlag(&options.logPrefix, "log-prefix", "/data/gitea/actions_log",
                   "path prefix in pod where action logs are stored");
  logs->intFlag(&options.pr, "pr", 0, "PR number");
  logs->stringFlag(&options.branch, "branch", "", "branch name (push-event runs only)");
  logs->intFlag(&options.run, "run", 0, "run index (user-visible number)");
  logs->intFlag(&options.task, "task", 0, "task (job) ID");
  logs->boolFlag(&options.logs, "logs", false, "fetch and print logs for selected task(s)");
  registerLogsCompleters(*logs, options);
  ci.addCommand(std::move(logs));
}

}  // namespace tolvar
