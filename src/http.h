#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "error.h"

namespace tolvar {

struct HttpResponse {
  long status = 0;
  std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Sends GET requests. One client serves one invocation and keeps its connection
// alive between requests.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // An error means no answer arrived; its text names the method, the URL and the
  // cause, never a header value.
  virtual Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) = 0;
};

struct HttpOptions {
  // Overall limit for one request in milliseconds; 0 waits without end.
  long timeoutMs = 0;
};

// The real client, over libcurl.
std::unique_ptr<HttpClient> newHttpClient(const HttpOptions& options = {});

}  // namespace tolvar
