// Placeholder until the libcurl client lands.
#include "http.h"

namespace tolvar {
namespace {
class NoHttpClient : public HttpClient {
 public:
  Result<HttpResponse> get(const std::string& url, const HttpHeaders&) override {
    return Error{"Get \"" + url + "\": not implemented"};
  }
};
}  // namespace
std::unique_ptr<HttpClient> newHttpClient(const HttpOptions&) {
  return std::make_unique<NoHttpClient>();
}
}  // namespace tolvar
