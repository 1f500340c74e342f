#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ci_logs_forge.h"
#include "io.h"

namespace tolvar {

// The run table: headings, 90 dashes, a line per run.
void printRuns(Writer& out, const std::vector<WorkflowRun>& runs);

// A title as the run table shows it: above 40 bytes, the first 39 and "…".
std::string tableTitle(std::string_view title);

// The task table: headings, 60 dashes, a line per task.
void printTaskList(Writer& out, const std::vector<Task>& tasks);

}  // namespace tolvar
