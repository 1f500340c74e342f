#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "chunked_buffer.h"
#include "ci_logs_forge.h"
#include "ci_logs_tasklog.h"
#include "cli/command.h"
#include "error.h"
#include "io.h"

namespace tolvar {

// The eleven flag values of `tolvar ci logs`.
struct LogsOptions {
  std::string host;
  std::string repo;
  std::string ns;
  std::string deployment;
  std::string container;
  std::string logPrefix;
  int64_t pr = 0;
  std::string branch;
  int64_t run = 0;
  int64_t task = 0;
  bool logs = false;
};

// What the action reaches in the outside world; tests replace each piece.
struct LogsDeps {
  Writer& out;
  Writer& err;
  // The value of an environment variable, empty when unset.
  std::function<std::string(const char* name)> getenv;
  // tea's token for a host, empty when none.
  std::function<std::string(std::string_view host)> teaToken;
  // A fresh HTTP client for the invocation's forge client.
  std::function<std::unique_ptr<HttpClient>()> newHttpClient;
  // One task's decompressed log.
  std::function<Result<ChunkedBuffer>(const LogLocation& where, int64_t taskId)> fetchLog;
};

// The dependencies of a real invocation, writing to out and err.
LogsDeps realLogsDeps(Writer& out, Writer& err);

// The `logs` action: token, client, then exactly one mode.
Status runLogs(const LogsOptions& options, LogsDeps& deps);

// Adds `ci` and its `logs` under root, with the flags bound to options.
void registerCiCommands(cli::Command& root, LogsOptions& options);

}  // namespace tolvar
