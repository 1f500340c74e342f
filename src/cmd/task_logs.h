#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chunked_buffer.h"
#include "error.h"
#include "subprocess.h"

namespace tolvar {

// Where the task logs live: the Forgejo container and the log directory in it.
struct LogLocation {
  std::string namespaceName;  // --namespace
  std::string deployment;     // --deployment
  std::string container;      // --container
  std::string logPrefix;      // --log-prefix
  std::string repo;           // --repo
};

// "<repo>/<bucket>/<taskId>.log.zst", the bucket being taskId % 256 (truncating,
// so negative for a negative id) as "%02x", e.g. "05", "ff", "-5", "-2c".
std::string logFilePath(std::string_view repo, int64_t taskId);

// Reads the task's compressed log out of the pod with kubectl exec ... cat and
// decompresses it with the local zstd, both started through runner. kubectl's
// stderr reaches ours directly. kubectl has ended before zstd is fed, and the
// compressed bytes leave memory block by block as zstd takes them. The log comes
// back byte for byte, in the very buffer zstd's output was read into.
Result<ChunkedBuffer> fetchTaskLogs(ProcessRunner& runner, const LogLocation& where,
                                    int64_t taskId);

}  // namespace tolvar
