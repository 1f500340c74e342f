#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "error.h"

namespace tolvar {

// An answer: its status code and its whole, decoded body.
struct HttpResponse {
  long status = 0;
  std::string body;
};

// Request headers of our own, as name and value, sent in this order.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Sends GET requests. One client serves one invocation and keeps its connection
// alive between requests.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // An error means no answer arrived; its text names the method, the URL and the
  // cause, never a header value.
  virtual Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) = 0;
  // Limits each later request to ms milliseconds; 0 waits without end. Fakes
  // that never wait may ignore it.
  virtual void setTimeoutMs(long ms) { (void)ms; }
  // Limits each later answer's decoded body to bytes (at most
  // kMaxResponseBodyBytes); a larger one fails the request. Fakes may ignore it.
  virtual void setMaxBodyBytes(size_t bytes) { (void)bytes; }
};

// Settings of a client; the defaults suit every request of the logs command.
struct HttpOptions {
  // Overall limit for one request in milliseconds; 0 waits without end.
  long timeoutMs = 0;
  // Where libcurl is loaded from, tried in order; empty takes the build's choice.
  std::vector<std::string> curlLibraries = {};
  // A PEM bundle and a hashed directory of trust anchors (SSL_CERT_FILE and
  // SSL_CERT_DIR); each, when not empty, replaces the system's own.
  std::string caFile = {};
  std::string caDir = {};
};

// The largest decoded answer body a request accepts; a larger one fails the request.
inline constexpr size_t kMaxResponseBodyBytes = size_t{256} << 20;

// The real client, over libcurl: https only (redirects too, at most 10), peer and
// host verified against the system roots or the options' caFile / caDir, proxies
// from the environment, compressed answers accepted, Authorization never sent to
// another host. Header values holding control characters are refused unsent.
// libcurl is loaded on the first request, so paths that send none never load it.
std::unique_ptr<HttpClient> newHttpClient(const HttpOptions& options = {});

}  // namespace tolvar
