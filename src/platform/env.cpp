/*
 * Implements the interfaces of Env against the operating system and gathers them in RealEnv.
 * RealEnv keeps the implementations in one heap-allocated Parts, and env_ holds only references
 * into it, so nothing taken from env() may outlive the RealEnv.
 */
#include "env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace tolvar {
namespace {

class ProcessEnvironment : public Environment {
 public:
  std::string get(const char* name) const override {
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, which a std::string cannot be built from; unset and
    // empty look alike to callers.
    return value ? value : "";
  }
};

// Trust anchors come from SSL_CERT_FILE and SSL_CERT_DIR, read through the one
// environment access like everything else.
class CurlFactory : public HttpClientFactory {
 public:
  explicit CurlFactory(const Environment& environment) : environment_(environment) {}
  std::unique_ptr<HttpClient> newClient(const HttpLimits& limits) override {
    HttpOptions options;
    // Read anew for each client; an empty value leaves libcurl's own trust settings in place.
    options.caFile = environment_.get("SSL_CERT_FILE");
    options.caDir = environment_.get("SSL_CERT_DIR");
    return newHttpClient(limits, options);
  }

 private:
  const Environment& environment_;
};

class SteadyClock : public Clock {
 public:
  int64_t nowMs() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
};

class DiskFiles : public FileReader {
 public:
  std::optional<std::string> read(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      return std::nullopt;
    struct stat info {};
    // Checking the open descriptor, not the path, ensures the file tested is the one read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        data.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        // End of file; an empty file thus yields an empty string, not nullopt.
        break;
      } else if (errno != EINTR) {
        // EINTR retries, but any other error discards what was read: a failure after 65536 bytes
        // returns nothing, not a truncated text.
        ok = false;
        break;
      }
    }
    ::close(fd);
    if (!ok)
      return std::nullopt;
    return data;
  }
};

}  // namespace

std::unique_ptr<FileReader> newDiskFileReader() {
  return std::make_unique<DiskFiles>();
}

// Declaration order matters: http and processes are initialised from environment, so it must come
// first.
struct RealEnv::Parts {
  ProcessEnvironment environment;
  CurlFactory http{environment};
  // Children are looked up on the PATH of the invocation.
  std::unique_ptr<ProcessRunner> processes = newProcessRunner(environment.get("PATH"));
  SteadyClock clock;
  std::unique_ptr<FileReader> files = newDiskFileReader();
};

RealEnv::RealEnv()
    : parts_(std::make_unique<Parts>()),
      env_{parts_->environment, parts_->http, *parts_->processes, parts_->clock, *parts_->files} {}

// Defined here because unique_ptr needs the complete Parts to delete it.
RealEnv::~RealEnv() = default;

}  // namespace tolvar
