#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "error.h"

namespace tolvar {

// An answer: its status code and its whole, decoded body.
struct HttpResponse {
  long status = 0;
  std::string body;
};

// Request headers of our own, as name and value, sent in this order.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The largest decoded answer body a request accepts by default; a larger one fails
// the request.
inline constexpr size_t kMaxResponseBodyBytes = size_t{256} << 20;

// What a client may spend, fixed when it is made.
struct HttpLimits {
  // By when every request, and the reading of its answer, must be done; without
  // one, requests wait without end.
  std::optional<Deadline> deadline;
  // The largest decoded answer body; a larger one fails the request.
  size_t maxBodyBytes = kMaxResponseBodyBytes;
};

// Sends GET requests within the limits it was made with. One client serves one
// invocation and keeps its connection alive between requests.
class HttpClient {
 public:
  explicit HttpClient(const HttpLimits& limits) : limits_(limits) {}
  virtual ~HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // An error means no answer arrived; its text names the method, the URL and the
  // cause, never a header value. Once the deadline has passed, the request is
  // refused unsent with "no time left"; before, it gets the time that is left.
  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers);
  // The limits it was made with: the decoding of its answers keeps their deadline too.
  const HttpLimits& limits() const { return limits_; }

 protected:
  // Sends one request, given up after timeoutMs (0: never), with an answer body of
  // at most limits().maxBodyBytes.
  virtual Result<HttpResponse> send(const std::string& url, const HttpHeaders& headers,
                                    long timeoutMs) = 0;

 private:
  HttpLimits limits_;
};

// Where the real client's library and trust come from.
struct HttpOptions {
  // Where libcurl is loaded from, tried in order; empty takes the build's choice.
  std::vector<std::string> curlLibraries = {};
  // A PEM bundle and a hashed directory of trust anchors (SSL_CERT_FILE and
  // SSL_CERT_DIR); each, when not empty, replaces the system's own.
  std::string caFile = {};
  std::string caDir = {};
};

// The real client, over libcurl: https only (redirects too, at most 10), peer and
// host verified against the system roots or the options' caFile / caDir, proxies
// from the environment, compressed answers accepted, Authorization never sent to
// another host. Header values holding control characters are refused unsent.
// libcurl is loaded on the first request, so paths that send none never load it.
std::unique_ptr<HttpClient> newHttpClient(const HttpLimits& limits = {},
                                          const HttpOptions& options = {});

}  // namespace tolvar
