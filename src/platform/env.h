#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "http.h"
#include "subprocess.h"

namespace tolvar {

// The environment variables of the invocation.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, empty when unset.
  virtual std::string get(const char* name) const = 0;
};

// Makes the HTTP clients of an invocation.
class HttpClientFactory {
 public:
  virtual ~HttpClientFactory() = default;
  // A fresh client that keeps to limits.
  virtual std::unique_ptr<HttpClient> newClient(const HttpLimits& limits) = 0;
};

// Whole-file reads of configuration files.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // The bytes of a regular file; nothing when it is missing, not a regular file or
  // unreadable.
  virtual std::optional<std::string> read(const std::string& path) = 0;
};

// Reads the file system, opening without blocking, so that a FIFO in a file's place is
// passed over at once.
std::unique_ptr<FileReader> newDiskFileReader();

// Everything a command reaches in the outside world. Each member must be given, so a
// half-built world does not compile.
struct Env {
  const Environment& environment;
  HttpClientFactory& http;
  ProcessRunner& processes;
  Clock& clock;
  FileReader& files;
};

// The real world of one invocation: the process's environment, libcurl, children on
// its PATH, the steady clock and the file system. Built once, by the entry.
class RealEnv {
 public:
  RealEnv();
  ~RealEnv();
  RealEnv(const RealEnv&) = delete;
  RealEnv& operator=(const RealEnv&) = delete;

  const Env& env() const { return env_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  Env env_;
};

}  // namespace tolvar
