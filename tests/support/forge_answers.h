#pragma once

// Answers of the forge's API as the unit tests stub them: records with the keys the
// tool reads, in the shape real servers send.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvar::testing {

// A run as the runs listing gives it, a push-event run.
inline std::string runJson(int64_t id, int64_t index, const std::string& prettyRef,
                           const std::string& title = "", const std::string& status = "success") {
  return R"({"id":)" + std::to_string(id) + R"(,"index_in_repo":)" + std::to_string(index) +
         R"(,"prettyref":")" + prettyRef + R"(","title":")" + title + R"(","status":")" + status +
         R"(","event":"push"})";
}

// A task as the tasks listing gives it.
inline std::string taskJson(int64_t id, const std::string& name, int64_t runNumber,
                            const std::string& status) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","run_number":)" +
         std::to_string(runNumber) + R"(,"status":")" + status + R"("})";
}

// The answer of both listings: the records under "workflow_runs".
inline std::string listJson(const std::vector<std::string>& items) {
  std::string out = R"({"workflow_runs":[)";
  for (size_t i = 0; i < items.size(); ++i)
    out += (i ? "," : "") + items[i];
  return out + R"(],"total_count":)" + std::to_string(items.size()) + "}\n";
}

}  // namespace tolvar::testing
