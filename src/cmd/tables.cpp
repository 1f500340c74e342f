// The run and task tables: fixed columns counted in code points, cuts in bytes.
// Every server text is shown in its terminal-safe form, and widths and cuts count
// that form, so a row stays one line and its columns stay aligned.
#include "tables.h"

#include <string>
#include <string_view>

#include "text/terminal.h"
#include "text/utf8.h"

namespace tolvar {
namespace {

// Above max bytes as shown: whole characters within max-1 bytes and an ellipsis.
std::string cutBytes(std::string_view s, size_t max) {
  return text::terminalSafeCut(s, max);
}

// A server text in a column of width code points, and the blank after it.
std::string column(std::string_view s, size_t width) {
  return text::padRight(text::terminalSafe(s), width) + " ";
}

// A column of text that is safe to print as it is: headings, numbers, a cut ref.
std::string plain(std::string_view s, size_t width) {
  return text::padRight(s, width) + " ";
}

}  // namespace

std::string tableTitle(std::string_view title) {
  return cutBytes(title, 40);
}

void printRuns(Writer& out, const std::vector<WorkflowRun>& runs) {
  out.write(plain("INDEX", 6) + plain("STATUS", 12) + plain("REF", 14) + plain("EVENT", 10) +
            "TITLE\n");
  out.write(std::string(90, '-') + "\n");
  for (const WorkflowRun& run : runs) {
    out.write(plain(std::to_string(run.indexInRepo), 6) + column(run.status, 12) +
              plain(cutBytes(run.prettyRef, 14), 14) + column(run.event, 10) +
              tableTitle(run.title) + "\n");
  }
}

void printTaskList(Writer& out, const std::vector<Task>& tasks) {
  out.write(plain("TASK_ID", 8) + plain("STATUS", 12) + "NAME\n");
  out.write(std::string(60, '-') + "\n");
  for (const Task& task : tasks) {
    out.write(plain(std::to_string(task.id), 8) + column(task.status, 12) +
              text::terminalSafe(task.name) + "\n");
  }
}

}  // namespace tolvar
