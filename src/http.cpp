// HTTPS GET over libcurl. One easy handle per client keeps one connection alive
// across the requests of an invocation.
#include "http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvar {
namespace {

// Control characters would let a value end its header line and start another;
// horizontal tab is the one a header value may hold.
bool validHeaderValue(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F)
      return false;
  }
  return true;
}

// A header name is an RFC 9110 token.
bool validHeaderName(std::string_view name) {
  if (name.empty())
    return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

const char* envOrNull(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

size_t appendBody(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * count);
  return size * count;
}

// Notes when the header block of the latest response has ended: a failure after
// that is one of reading the body, not of getting an answer.
size_t noteHeader(char* data, size_t size, size_t count, void* userdata) {
  const std::string_view line(data, size * count);
  bool& headersDone = *static_cast<bool*>(userdata);
  if (line.rfind("HTTP/", 0) == 0)
    headersDone = false;
  else if (line == "\r\n" || line == "\n")
    headersDone = true;
  return size * count;
}

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (curl_ != nullptr)
      configure(options);
  }
  ~CurlHttpClient() override {
    if (curl_ != nullptr)
      curl_easy_cleanup(curl_);
  }
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) override {
    auto fail = [&url](std::string_view cause) {
      return Error{"Get \"" + url + "\": " + std::string(cause)};
    };
    if (curl_ == nullptr)
      return fail("cannot start the HTTP library");

    // Refused before anything is sent; the message names the header, never its value.
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
      if (!validHeaderName(name)) {
        curl_slist_free_all(list);
        return fail("invalid header field name \"" + name + "\"");
      }
      if (!validHeaderValue(value)) {
        curl_slist_free_all(list);
        return fail("invalid header field value for \"" + name + "\"");
      }
      const std::string line = name + ": " + value;
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (next == nullptr) {
        curl_slist_free_all(list);
        return fail("out of memory");
      }
      list = next;
    }

    HttpResponse response;
    errorText_[0] = '\0';
    headersDone_ = false;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    curl_slist_free_all(list);

    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
    // An error answer whose body breaks off is still that answer, with the part of
    // the body that arrived.
    if (code != CURLE_OK && !(headersDone_ && response.status >= 400))
      return fail(cause(code));
    return response;
  }

  void setTimeoutMs(long ms) override {
    if (curl_ != nullptr)
      curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 0L);
  }

 private:
  void configure(const HttpOptions& options) {
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, noteHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &headersDone_);

    // Only https, also for redirects: the token must never travel in clear.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
#else
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
    // A custom Authorization header is dropped when a redirect changes the host.
    curl_easy_setopt(curl_, CURLOPT_UNRESTRICTED_AUTH, 0L);

    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The OpenSSL convention: these replace the built-in bundle and directory.
    if (const char* file = envOrNull("SSL_CERT_FILE"))
      curl_easy_setopt(curl_, CURLOPT_CAINFO, file);
    if (const char* dir = envOrNull("SSL_CERT_DIR"))
      curl_easy_setopt(curl_, CURLOPT_CAPATH, dir);

    // Every compression the library was built with, decoded before the body arrives.
    curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, "");
    userAgent_ = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, userAgent_.c_str());
    setTimeoutMs(options.timeoutMs);
  }

  std::string cause(CURLcode code) const {
    std::string text = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code);
    long redirects = 0;
    curl_easy_getinfo(curl_, CURLINFO_REDIRECT_COUNT, &redirects);
    if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
      char* target = nullptr;
      curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &target);
      text = "redirect to \"" + std::string(target != nullptr ? target : "") +
             "\" refused, only https is allowed";
    }
    return text;
  }

  CURL* curl_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  bool headersDone_ = false;
  std::string userAgent_;
};

}  // namespace

std::unique_ptr<HttpClient> newHttpClient(const HttpOptions& options) {
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace tolvar
