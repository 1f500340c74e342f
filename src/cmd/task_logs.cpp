// Task logs: the compressed file read out of the Forgejo pod, then zstd.
#include "task_logs.h"

#include <utility>

namespace tolvar {
namespace {

// Two lower-case hex digits at least; a negative value keeps its sign in front
// of the digits of its magnitude, and the sign counts toward the width.
std::string bucketText(int64_t bucket) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const bool negative = bucket < 0;
  uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(bucket) : static_cast<uint64_t>(bucket);
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[magnitude % 16]);
    magnitude /= 16;
  } while (magnitude != 0);
  if (negative)
    digits.insert(digits.begin(), '-');
  if (digits.size() < 2)
    digits.insert(digits.begin(), 2 - digits.size(), '0');
  return digits;
}

}  // namespace

std::string logFilePath(std::string_view repo, int64_t taskId) {
  return std::string(repo) + "/" + bucketText(taskId % 256) + "/" + std::to_string(taskId) +
         ".log.zst";
}

Result<ChunkedBuffer> fetchTaskLogs(ProcessRunner& runner, const LogLocation& where,
                                    int64_t taskId) {
  const std::string path = where.logPrefix + "/" + logFilePath(where.repo, taskId);

  Result<SubprocessOutput> compressed = runner.run(SubprocessRequest{
      "kubectl",
      {"exec", "-n", where.namespaceName, "deployment/" + where.deployment, "-c", where.container,
       "--", "cat", path},
      nullptr,
      StderrMode::Inherit,
  });
  if (!compressed)
    return wrapError("kubectl exec cat " + path, compressed.error());

  Result<SubprocessOutput> log = runner.run(SubprocessRequest{
      "zstd",
      {"-d", "--stdout", "-"},
      &compressed->out,
      StderrMode::Collect,
  });
  if (!log)
    return wrapError("zstd decompress", log.error());
  return std::move(log->out);
}

}  // namespace tolvar
