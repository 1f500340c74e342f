#include "io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

void FdWriter::failWith(int error) {
  fail(Error{"write " + streamName(fd_) + ": " + errnoText(error)});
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
      failWith(errno);
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

#if defined(__linux__) && defined(SPLICE_F_NONBLOCK)

// A read-only end would make vmsplice read from the pipe into the bytes instead.
bool FdWriter::splices() {
  if (kind_ == Kind::Unknown) {
    struct stat st;
    const int flags = ::fcntl(fd_, F_GETFL);
    const bool pipe = ::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode) && flags >= 0 &&
                      (flags & O_ACCMODE) != O_RDONLY;
    kind_ = pipe ? Kind::Pipe : Kind::Other;
    nonBlocking_ = pipe && (flags & O_NONBLOCK) != 0;
  }
  return kind_ == Kind::Pipe;
}

// The pipe's reader gets the pages, not a copy: a copy of a big log costs four
// times what the machine's memcpy does. Without SPLICE_F_GIFT the pages stay ours
// too, which is why the caller must leave them alone.
bool FdWriter::writeByReference(std::string_view bytes) {
  if (failure() || bytes.empty() || !splices()) {
    write(bytes);
    return false;
  }
  const unsigned flags = nonBlocking_ ? SPLICE_F_NONBLOCK : 0;
  iovec rest{const_cast<char*>(bytes.data()), bytes.size()};
  bool lent = false;
  while (rest.iov_len > 0) {
    const ssize_t n = ::vmsplice(fd_, &rest, 1, flags);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(fd_))
        continue;
      if (!lent && (errno == EINVAL || errno == ENOSYS || errno == EPERM)) {
        // A system that refuses vmsplice (a sandbox's filter) still has write.
        kind_ = Kind::Other;
        write(bytes);
        return false;
      }
      failWith(errno);
      return lent;
    }
    lent = true;
    rest.iov_base = static_cast<char*>(rest.iov_base) + n;
    rest.iov_len -= static_cast<size_t>(n);
  }
  return lent;
}

#else

bool FdWriter::splices() {
  kind_ = Kind::Other;  // no vmsplice on this system
  nonBlocking_ = false;
  return false;
}

bool FdWriter::writeByReference(std::string_view bytes) {
  write(bytes);
  return false;
}

#endif

}  // namespace tolvar
