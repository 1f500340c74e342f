// Placeholder until log retrieval lands.
#include "ci_logs_tasklog.h"

namespace tolvar {
std::string logFilePath(std::string_view, int64_t) {
  return "";
}
Result<ChunkedBuffer> fetchTaskLogs(const LogLocation&, int64_t) {
  return Error{"not implemented"};
}
}  // namespace tolvar
