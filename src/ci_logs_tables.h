#pragma once

#include <vector>

#include "ci_logs_forge.h"
#include "io.h"

namespace tolvar {

// The run table: headings, 90 dashes, a line per run.
void printRuns(Writer& out, const std::vector<workflowRun>& runs);

// The task table: headings, 60 dashes, a line per task.
void printTaskList(Writer& out, const std::vector<ciTask>& tasks);

}  // namespace tolvar
