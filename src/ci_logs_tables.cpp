// Placeholder until the tables land.
#include "ci_logs_tables.h"

namespace tolvar {
void printRuns(Writer&, const std::vector<workflowRun>&) {}
void printTaskList(Writer&, const std::vector<ciTask>&) {}
}  // namespace tolvar
