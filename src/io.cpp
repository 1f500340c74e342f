/*
 * Sends bytes to a descriptor through repeated write(2) calls until none remain or one fails.
 */
#include "io.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tolvar {

void FdWriter::write(std::string_view bytes) {
  if (failure())
    return;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      // A signal came before any byte was written, so the same range is retried.
      if (errno == EINTR)
        continue;
      fail(Error{"write fd " + std::to_string(fd_) + ": " + std::strerror(errno)});
      return;
    }
    // A short write, say 4 of 10 bytes, leaves 6 for the next pass.
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace tolvar
