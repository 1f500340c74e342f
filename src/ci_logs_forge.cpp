// Placeholder until the forge client lands.
#include "ci_logs_forge.h"

namespace tolvar {

forgejoClient::forgejoClient(std::string host, std::string repo, std::string token,
                             std::unique_ptr<HttpClient> httpClient)
    : host_(std::move(host)),
      repo_(std::move(repo)),
      token_(std::move(token)),
      httpClient_(std::move(httpClient)) {}
Result<std::string> forgejoClient::get(std::string_view) {
  return Error{"not implemented"};
}
Result<std::vector<workflowRun>> forgejoClient::runsForBranch(std::string_view) {
  return Error{"not implemented"};
}
Result<std::vector<workflowRun>> forgejoClient::runsForPR(int64_t, std::string_view) {
  return Error{"not implemented"};
}
Result<workflowRun> forgejoClient::runByIndex(int64_t) {
  return Error{"not implemented"};
}
Result<std::vector<ciTask>> forgejoClient::tasksForRun(int64_t) {
  return Error{"not implemented"};
}
Result<std::string> forgejoClient::prBranch(int64_t) {
  return Error{"not implemented"};
}
forgejoClient newForgejoClient(std::string host, std::string repo, std::string token,
                               const HttpOptions& options) {
  return forgejoClient(std::move(host), std::move(repo), std::move(token), newHttpClient(options));
}

}  // namespace tolvar
