#include "io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace tolvar {
namespace {

// A pipe whose ends close with the test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fds[0] >= 0)
      ::close(fds[0]);
    fds[0] = -1;
  }
  void closeWrite() {
    if (fds[1] >= 0)
      ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// Ignores SIGPIPE while in scope, as a parent that set it so would leave it.
struct IgnoreSigpipe {
  IgnoreSigpipe() { old = std::signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { std::signal(SIGPIPE, old); }
  void (*old)(int);
};

TEST(FdWriter, NamesTheStreamAndTheReasonAsGoDoes) {
  struct Case {
    const char* device;
    int flags;
    int fd;
    const char* message;
  };
  const Case cases[] = {
      {"/dev/full", O_WRONLY, 1, "write /dev/stdout: no space left on device"},
      {"/dev/full", O_WRONLY, 2, "write /dev/stderr: no space left on device"},
      {"/dev/null", O_RDONLY, 1, "write /dev/stdout: bad file descriptor"},
      {"/dev/full", O_WRONLY, 9, "write fd 9: no space left on device"},
  };
  for (const Case& c : cases) {
    const int opened = ::open(c.device, c.flags);
    ASSERT_GE(opened, 0);
    const int saved = ::dup(c.fd);  // may be -1 for fd 9
    ASSERT_EQ(::dup2(opened, c.fd), c.fd);
    FdWriter w(c.fd);
    w.write("hello\n");
    w.write("more\n");
    if (saved >= 0) {
      ::dup2(saved, c.fd);
      ::close(saved);
    } else {
      ::close(c.fd);
    }
    ::close(opened);
    ASSERT_TRUE(w.failure()) << c.message;
    EXPECT_EQ(w.failure()->message, c.message);
  }
}

TEST(FdWriter, KeepsTheFirstFailureAndDropsLaterWrites) {
  Pipe p;
  FdWriter w(p.fds[1]);
  w.write("before ");
  IgnoreSigpipe ignore;
  char buf[16];
  ASSERT_EQ(::read(p.fds[0], buf, sizeof buf), 7);
  p.closeRead();
  w.write("lost");
  ASSERT_TRUE(w.failure());
  EXPECT_EQ(w.failure()->message, "write fd " + std::to_string(p.fds[1]) + ": broken pipe");
  w.write("also lost");
  EXPECT_EQ(w.failure()->message, "write fd " + std::to_string(p.fds[1]) + ": broken pipe");
}

TEST(FdWriter, ZeroBytesToAFullDiskIsNoFailure) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  FdWriter w(fd);
  w.write("");
  EXPECT_FALSE(w.failure());
  ::close(fd);
}

// A reader that pauses now and then, so that the pipe fills: it reads fd to its
// end into received.
std::thread slowReader(int fd, std::string& received) {
  return std::thread([fd, &received] {
    char buf[8192];
    for (int reads = 1;; ++reads) {
      if (reads % 16 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0)
        break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
}

// A pipe in non-blocking mode fills at 64 KiB; a slow reader must still get
// every byte, in order.
TEST(FdWriter, WaitsForASlowReaderOfANonBlockingPipe) {
  Pipe p;
  ASSERT_EQ(::fcntl(p.fds[1], F_SETFL, ::fcntl(p.fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string sent;
  for (int i = 0; sent.size() < 3 * 1024 * 1024; ++i)
    sent += "line " + std::to_string(i) + "\n";
  std::string received;
  std::thread reader = slowReader(p.fds[0], received);
  FdWriter w(p.fds[1]);
  w.write(sent.substr(0, 100000));
  w.write(sent.substr(100000));
  p.closeWrite();
  reader.join();
  EXPECT_FALSE(w.failure());
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// By reference the bytes arrive as by copy, with the same failures; a pipe's
// pages are taken (where the system can), anything else gets a copy.
TEST(FdWriter, WritesByReferenceUnderTheSameRules) {
  std::string sent;
  for (int i = 0; sent.size() < 3 * 1024 * 1024; ++i)
    sent += "line " + std::to_string(i) + "\n";
  for (bool nonBlocking : {false, true}) {
    Pipe p;
    if (nonBlocking) {
      ASSERT_EQ(::fcntl(p.fds[1], F_SETFL, ::fcntl(p.fds[1], F_GETFL) | O_NONBLOCK), 0);
    }
    std::string received;
    std::thread reader = slowReader(p.fds[0], received);
    FdWriter w(p.fds[1]);
    const bool lent = w.writeByReference(std::string_view(sent).substr(0, 100001));
    w.write("|");
    w.writeByReference(std::string_view(sent).substr(100001));
    p.closeWrite();
    reader.join();
    EXPECT_FALSE(w.failure());
#ifdef __linux__
    EXPECT_TRUE(lent);
#else
    EXPECT_FALSE(lent);
#endif
    EXPECT_TRUE(received == sent.substr(0, 100001) + "|" + sent.substr(100001)) << nonBlocking;
  }

  // A reader gone: the same failure as a copy's, and nothing after it.
  {
    Pipe p;
    IgnoreSigpipe ignore;
    p.closeRead();
    FdWriter w(p.fds[1]);
    w.writeByReference(sent);
    ASSERT_TRUE(w.failure());
    EXPECT_EQ(w.failure()->message, "write fd " + std::to_string(p.fds[1]) + ": broken pipe");
    EXPECT_FALSE(w.writeByReference(sent));
  }
  // Not a pipe, or a pipe's read end: copied, or refused as a copy would be; the
  // read end is never read from.
  {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    FdWriter w(full);
    EXPECT_FALSE(w.writeByReference("hello\n"));
    ASSERT_TRUE(w.failure());
    EXPECT_EQ(w.failure()->message,
              "write fd " + std::to_string(full) + ": no space left on device");
    ::close(full);
  }
  {
    Pipe p;
    ASSERT_EQ(::write(p.fds[1], "waiting", 7), 7);
    FdWriter w(p.fds[0]);
    EXPECT_FALSE(w.writeByReference("hello\n"));
    ASSERT_TRUE(w.failure());
    EXPECT_EQ(w.failure()->message,
              "write fd " + std::to_string(p.fds[0]) + ": bad file descriptor");
    char buf[16];
    EXPECT_EQ(::read(p.fds[0], buf, sizeof buf), 7);
  }
}

TEST(ErrnoText, StartsLowerCase) {
  EXPECT_EQ(errnoText(ENOSPC), "no space left on device");
  EXPECT_EQ(errnoText(EPIPE), "broken pipe");
  EXPECT_EQ(errnoText(EBADF), "bad file descriptor");
}

#ifdef F_SETPIPE_SZ
TEST(EnlargePipe, GrowsAPipeToOneMebibyte) {
  Pipe small;
  ASSERT_EQ(::fcntl(small.fds[1], F_SETPIPE_SZ, 4096), 4096);
  enlargePipe(small.fds[1]);
  const int grown = ::fcntl(small.fds[1], F_GETPIPE_SZ);
  // A system that refuses (a user past the pipe quota) leaves it as it was.
  EXPECT_TRUE(grown == 1 << 20 || grown == 4096) << grown;
}

TEST(EnlargePipe, NeverShrinksOne) {
  Pipe big;
  if (::fcntl(big.fds[1], F_SETPIPE_SZ, 4 << 20) < 0)
    GTEST_SKIP() << "no pipe above the system's limit without privilege";
  const int before = ::fcntl(big.fds[1], F_GETPIPE_SZ);
  enlargePipe(big.fds[1]);
  EXPECT_EQ(::fcntl(big.fds[1], F_GETPIPE_SZ), before);
}
#endif

TEST(EnlargePipe, LeavesWhatIsNoPipeAlone) {
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  const int flags = ::fcntl(null, F_GETFL);
  enlargePipe(null);
  enlargePipe(-1);  // a closed descriptor is no pipe either
  EXPECT_EQ(::fcntl(null, F_GETFL), flags);
  FdWriter out(null);
  out.write("still writable\n");
  EXPECT_FALSE(out.failure());
  ::close(null);
}

// In a child, so the test binary's own descriptors stay as they are. The child
// reports through its exit status which check failed.
TEST(OccupyClosedStandardFds, FillsEachClosedOneWithAReadOnlyNull) {
  for (int closed = 0; closed < 8; ++closed) {  // every subset of {0, 1, 2}
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int fd = 0; fd <= 2; ++fd) {
        if (closed & (1 << fd))
          ::close(fd);
      }
      occupyClosedStandardFds();
      for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1)
          ::_exit(10 + fd);
        if ((closed & (1 << fd)) && (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
          ::_exit(20 + fd);
      }
      const int next = ::open("/dev/null", O_RDONLY);
      ::_exit(next > 2 ? 0 : 30);  // a file opened now cannot take a stream's place
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "closed set " << closed;
  }
}

}  // namespace
}  // namespace tolvar
