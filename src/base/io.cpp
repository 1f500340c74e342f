#include "io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tolvar {
namespace {

// The name a failed write reports, as Go names the standard streams.
std::string streamName(int fd) {
  switch (fd) {
    case 0:
      return "/dev/stdin";
    case 1:
      return "/dev/stdout";
    case 2:
      return "/dev/stderr";
    default:
      return "fd " + std::to_string(fd);
  }
}

// Waits until fd takes bytes again; a non-blocking pipe whose reader is slow
// says EAGAIN, and the bytes must wait, not be dropped. False with errno set
// when waiting itself fails.
bool waitWritable(int fd) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLOUT;
  for (;;) {
    if (::poll(&p, 1, -1) >= 0)
      return true;  // writable, or an error state the next write will report
    if (errno != EINTR)
      return false;
  }
}

}  // namespace

std::string errnoText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

void occupyClosedStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // Read-only: a write to it fails with EBADF, as it would have on the closed
    // descriptor, and the tool reports that instead of losing output quietly.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0)
      return;  // nothing better to put there
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void enlargePipe(int fd) {
#ifdef F_SETPIPE_SZ
  constexpr int kSize = 1 << 20;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
    return;
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < kSize)
    ::fcntl(fd, F_SETPIPE_SZ, kSize);
#else
  (void)fd;
#endif
}

void FdWriter::write(std::string_view bytes) {
  if (failure())
    return;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(fd_))
        continue;
      fail(Error{"write " + streamName(fd_) + ": " + errnoText(errno)});
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace tolvar
