// The run and task tables: fixed columns counted in code points, cuts in bytes.
#include "ci_logs_tables.h"

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace tolvar {
namespace {

// Above max bytes: the first max-1 bytes and an ellipsis, even inside a character.
std::string cutBytes(std::string_view s, size_t max) {
  if (s.size() <= max)
    return std::string(s);
  std::string out(s.substr(0, max - 1));
  out += "\u2026";
  return out;
}

std::string column(std::string_view s, size_t width) {
  return text::padRight(s, width) + " ";
}

}  // namespace

std::string tableTitle(std::string_view title) {
  return cutBytes(title, 40);
}

void printRuns(Writer& out, const std::vector<WorkflowRun>& runs) {
  out.write(column("INDEX", 6) + column("STATUS", 12) + column("REF", 14) + column("EVENT", 10) +
            "TITLE\n");
  out.write(std::string(90, '-') + "\n");
  for (const WorkflowRun& run : runs) {
    out.write(column(std::to_string(run.indexInRepo), 6) + column(run.status, 12) +
              column(cutBytes(run.prettyRef, 14), 14) + column(run.event, 10) +
              tableTitle(run.title) + "\n");
  }
}

void printTaskList(Writer& out, const std::vector<Task>& tasks) {
  out.write(column("TASK_ID", 8) + column("STATUS", 12) + "NAME\n");
  out.write(std::string(60, '-') + "\n");
  for (const Task& task : tasks)
    out.write(column(std::to_string(task.id), 8) + column(task.status, 12) + task.name + "\n");
}

}  // namespace tolvar
