// HTTPS GET over libcurl. One easy handle per client keeps one connection alive
// across the requests of an invocation.
//
// libcurl and its TLS stack are loaded on the first request, not at start-up: help,
// usage, command-line errors and completion never pay for the dynamic loading of
// some thirty libraries. Only the types and constants of curl.h are used here.
#include "http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/terminal.h"

namespace tolvar {
namespace {

// The functions of libcurl this client calls, resolved once per process.
struct CurlApi {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&curl_version_info) versionInfo = nullptr;
};

// Where libcurl is looked for: where the build found it, then the platform's usual
// place for the same ABI.
std::vector<std::string> defaultCurlLibraries() {
  std::vector<std::string> names;
#ifdef TOLVAR_CURL_LIBRARY
  if (std::string_view(TOLVAR_CURL_LIBRARY).size() > 0)
    names.emplace_back(TOLVAR_CURL_LIBRARY);
#endif
#if defined(__APPLE__)
  names.emplace_back("/opt/homebrew/opt/curl/lib/libcurl.4.dylib");
  names.emplace_back("/usr/local/opt/curl/lib/libcurl.4.dylib");
  names.emplace_back("/usr/lib/libcurl.4.dylib");
#else
  names.emplace_back("libcurl.so.4");
#endif
  return names;
}

template <class F>
bool resolve(void* library, const char* name, F& function) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr)
    return false;
  function = reinterpret_cast<F>(symbol);
  return true;
}

// Opens the first of names that loads and resolves every function; the error
// names the library and why it could not be used.
Result<CurlApi> loadCurl(const std::vector<std::string>& names) {
  std::string why = "no library to try";
  for (const std::string& name : names) {
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* text = dlerror();
      why = text != nullptr ? text : name + ": cannot be opened";
      continue;
    }
    CurlApi api;
    const bool complete = resolve(library, "curl_global_init", api.globalInit) &&
                          resolve(library, "curl_easy_init", api.easyInit) &&
                          resolve(library, "curl_easy_cleanup", api.easyCleanup) &&
                          resolve(library, "curl_easy_setopt", api.easySetopt) &&
                          resolve(library, "curl_easy_perform", api.easyPerform) &&
                          resolve(library, "curl_easy_getinfo", api.easyGetinfo) &&
                          resolve(library, "curl_easy_strerror", api.easyStrerror) &&
                          resolve(library, "curl_slist_append", api.slistAppend) &&
                          resolve(library, "curl_slist_free_all", api.slistFreeAll) &&
                          resolve(library, "curl_version_info", api.versionInfo);
    if (!complete) {
      const char* text = dlerror();
      why = text != nullptr ? text : name + ": a function is missing";
      dlclose(library);
      continue;
    }
    // The library stays loaded for the life of the process.
    if (api.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      why = name + ": initialisation failed";
      continue;
    }
    return api;
  }
  std::string tried;
  for (const std::string& name : names)
    tried += (tried.empty() ? "" : ", ") + name;
  return Error{"cannot load libcurl (tried " + tried + "): " + why};
}

// The build's libcurl, loaded by the first client that sends a request.
const Result<CurlApi>& defaultCurl() {
  static const Result<CurlApi> kApi = loadCurl(defaultCurlLibraries());
  return kApi;
}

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

// libcurl builds a request head of at most 1 MiB and reports a longer one as "Out
// of memory". A request that would not fit is refused unsent, with its longest part
// named instead; the allowance covers the method, Host and libcurl's own headers.
constexpr size_t kMaxRequestHeadBytes = size_t{1} << 20;
constexpr size_t kRequestHeadAllowance = size_t{4} << 10;

// Why the request's head would not fit, or nothing when it does.
std::optional<std::string> requestHeadTooLong(const std::string& url, const HttpHeaders& headers) {
  size_t total = url.size() + kRequestHeadAllowance;
  const std::pair<std::string, std::string>* longest = nullptr;
  for (const auto& header : headers) {
    total += header.first.size() + header.second.size() + 4;
    if (longest == nullptr || header.second.size() > longest->second.size())
      longest = &header;
  }
  if (total <= kMaxRequestHeadBytes)
    return std::nullopt;
  const std::string limit = " (a request's head is limited to 1 MiB)";
  if (longest != nullptr && longest->second.size() > url.size())
    return "header field value for \"" + longest->first + "\" too long" + limit;
  return "URL too long" + limit;
}

bool isDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The body of one answer as it arrives, decoded, up to limit bytes.
struct BodySink {
  std::string* body = nullptr;
  size_t limit = kMaxResponseBodyBytes;
  bool tooLarge = false;
};

// A limit in the messages: whole MiB, or KiB below one MiB.
std::string sizeText(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes >> 10) + " KiB";
}

size_t appendBody(char* data, size_t size, size_t count, void* userdata) {
  auto& sink = *static_cast<BodySink*>(userdata);
  const size_t n = size * count;
  if (n > sink.limit - sink.body->size()) {
    // Returning short makes libcurl stop the transfer: a compressed answer that
    // inflates without end costs no more than the limit.
    sink.tooLarge = true;
    return 0;
  }
  sink.body->append(data, n);
  return n;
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
  CurlHttpClient(const HttpLimits& limits, const HttpOptions& options)
      : HttpClient(limits),
        libraries_(options.curlLibraries),
        caFile_(options.caFile),
        caDir_(options.caDir) {}
  ~CurlHttpClient() override {
    if (curl_ != nullptr)
      api_.easyCleanup(curl_);
  }
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

 private:
  Result<HttpResponse> send(const std::string& url, const HttpHeaders& headers,
                            long timeoutMs) override {
    auto fail = [&url](std::string_view cause) {
      return Error{"Get \"" + url + "\": " + std::string(cause)};
    };
    // Refused before anything is sent; the message names the header, never its value.
    for (const auto& [name, value] : headers) {
      if (!validHeaderName(name))
        return fail("invalid header field name \"" + name + "\"");
      if (!validHeaderValue(value))
        return fail("invalid header field value for \"" + name + "\"");
    }
    if (std::optional<std::string> why = requestHeadTooLong(url, headers))
      return fail(*why);
    if (Status started = start(); started)
      return fail(started->message);

    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
      std::string line = name;
      line.append(": ").append(value);
      curl_slist* next = api_.slistAppend(list, line.c_str());
      if (next == nullptr) {
        api_.slistFreeAll(list);
        return fail("out of memory");
      }
      list = next;
    }

    HttpResponse response;
    BodySink sink{&response.body, limits().maxBodyBytes};
    errorText_[0] = '\0';
    headersDone_ = false;
    if (api_.easySetopt(curl_, CURLOPT_URL, url.c_str()) != CURLE_OK) {
      api_.slistFreeAll(list);
      return fail("URL not accepted by the HTTP library");
    }
    api_.easySetopt(curl_, CURLOPT_HTTPHEADER, list);
    api_.easySetopt(curl_, CURLOPT_WRITEDATA, &sink);
    api_.easySetopt(curl_, CURLOPT_TIMEOUT_MS, timeoutMs);
    const CURLcode code = api_.easyPerform(curl_);
    api_.easySetopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    api_.easySetopt(curl_, CURLOPT_WRITEDATA, nullptr);
    api_.slistFreeAll(list);

    if (sink.tooLarge)
      return fail("response body too large (over the limit of " + sizeText(sink.limit) + ")");
    api_.easyGetinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
    // An error answer whose body breaks off is still that answer, with the part of
    // the body that arrived.
    if (code != CURLE_OK && !(headersDone_ && response.status >= 400))
      return fail(cause(code));
    return response;
  }

  // Loads libcurl and makes the handle on the first request.
  Status start() {
    if (curl_ != nullptr)
      return std::nullopt;
    if (!libraries_.empty()) {
      Result<CurlApi> own = loadCurl(libraries_);
      if (!own)
        return own.error();
      api_ = *own;
    } else {
      const Result<CurlApi>& shared = defaultCurl();
      if (!shared)
        return shared.error();
      api_ = *shared;
    }
    curl_ = api_.easyInit();
    if (curl_ == nullptr)
      return Error{"cannot start the HTTP library"};
    configure();
    return std::nullopt;
  }

  void configure() {
    api_.easySetopt(curl_, CURLOPT_NOSIGNAL, 1L);
    api_.easySetopt(curl_, CURLOPT_HTTPGET, 1L);
    api_.easySetopt(curl_, CURLOPT_ERRORBUFFER, errorText_);
    api_.easySetopt(curl_, CURLOPT_WRITEFUNCTION, appendBody);
    api_.easySetopt(curl_, CURLOPT_HEADERFUNCTION, noteHeader);
    api_.easySetopt(curl_, CURLOPT_HEADERDATA, &headersDone_);

    // Only https, also for redirects: the token must never travel in clear.
#if LIBCURL_VERSION_NUM >= 0x075500
    api_.easySetopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    api_.easySetopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
#else
    api_.easySetopt(curl_, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    api_.easySetopt(curl_, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
    api_.easySetopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    api_.easySetopt(curl_, CURLOPT_MAXREDIRS, 10L);
    // A custom Authorization header is dropped when a redirect changes the host.
    api_.easySetopt(curl_, CURLOPT_UNRESTRICTED_AUTH, 0L);

    api_.easySetopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    api_.easySetopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    configureTrust();

    // Every compression the library was built with, decoded before the body arrives.
    api_.easySetopt(curl_, CURLOPT_ACCEPT_ENCODING, "");
    userAgent_ = std::string("libcurl/") + api_.versionInfo(CURLVERSION_NOW)->version;
    api_.easySetopt(curl_, CURLOPT_USERAGENT, userAgent_.c_str());
  }

  // The roots a server's certificate is verified against.
  void configureTrust() {
    // The OpenSSL convention: these replace the built-in bundle and directory.
    if (!caFile_.empty())
      api_.easySetopt(curl_, CURLOPT_CAINFO, caFile_.c_str());
    if (!caDir_.empty())
      api_.easySetopt(curl_, CURLOPT_CAPATH, caDir_.c_str());
    if (!caFile_.empty() || !caDir_.empty())
      return;
#if LIBCURL_VERSION_NUM >= 0x075400
    // Where the library also knows a hashed certificate directory (Debian, Ubuntu),
    // the directory alone holds the same roots, and OpenSSL reads from it only the
    // certificates a chain needs instead of parsing the whole bundle on every run.
    char* capath = nullptr;
    if (api_.easyGetinfo(curl_, CURLINFO_CAPATH, &capath) == CURLE_OK && capath != nullptr &&
        isDirectory(capath))
      api_.easySetopt(curl_, CURLOPT_CAINFO, nullptr);
#endif
  }

  std::string cause(CURLcode code) const {
    // libcurl keeps a header line in a buffer of CURL_MAX_HTTP_HEADER bytes and
    // reports a longer one as "Out of memory", with nothing in the error buffer.
    if (code == CURLE_OUT_OF_MEMORY && !headersDone_ && errorText_[0] == '\0')
      return "response header line too long (over the limit of " + sizeText(CURL_MAX_HTTP_HEADER) +
             ")";
    std::string text = errorText_[0] != '\0' ? errorText_ : api_.easyStrerror(code);
    long redirects = 0;
    api_.easyGetinfo(curl_, CURLINFO_REDIRECT_COUNT, &redirects);
    if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
      char* target = nullptr;
      api_.easyGetinfo(curl_, CURLINFO_EFFECTIVE_URL, &target);
      text = "redirect to \"" + std::string(target != nullptr ? target : "") +
             "\" refused, only https is allowed";
    }
    // The redirect's target, and whatever else of the server the library quotes.
    return text::terminalSafe(text);
  }

  CurlApi api_;
  CURL* curl_ = nullptr;
  std::vector<std::string> libraries_;
  std::string caFile_;
  std::string caDir_;
  char errorText_[CURL_ERROR_SIZE] = {};
  bool headersDone_ = false;
  std::string userAgent_;
};

}  // namespace

Result<HttpResponse> HttpClient::get(const std::string& url, const HttpHeaders& headers) {
  long timeoutMs = 0;
  if (limits_.deadline) {
    const int64_t left = limits_.deadline->leftMs();
    if (left == 0)
      return Error{"Get \"" + url + "\": no time left"};
    timeoutMs = static_cast<long>(left);
  }
  return send(url, headers, timeoutMs);
}

std::unique_ptr<HttpClient> newHttpClient(const HttpLimits& limits, const HttpOptions& options) {
  return std::make_unique<CurlHttpClient>(limits, options);
}

}  // namespace tolvar
