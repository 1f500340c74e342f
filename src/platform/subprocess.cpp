// Child processes: the one place that knows about pipes, posix_spawn, poll and
// signals. Children run one at a time and are always waited for.
#include "subprocess.h"

#include "io.h"
#include "text/quote.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <utility>

extern char** environ;

namespace tolvar {
namespace {

// `exec: "name": reason`, the name quoted as Go quotes it.
Error startError(std::string_view name, std::string_view reason) {
  return Error{"exec: " + text::quote(name) + ": " + std::string(reason)};
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Close-on-exec from the start, so no child but the one meant gets an end, and
// above the standard descriptors, so the child's dup2 onto 0-2 never meets itself.
int makePrivate(int fd) {
  if (fd > 2) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe(fds) != 0)
    return false;
  Fd r(makePrivate(fds[0]));
  Fd w(makePrivate(fds[1]));
  if (!r.open() || !w.open())
    return false;
#ifdef F_SETPIPE_SZ
  // Linux's default of 64 KiB makes zstd wait on us every 64 KiB of a big log;
  // 1 MiB (the usual unprivileged limit) lets both sides run. A refusal is harmless.
  ::fcntl(w.get(), F_SETPIPE_SZ, 1 << 20);
#endif
  readEnd = std::move(r);
  writeEnd = std::move(w);
  return true;
}

bool setNonBlocking(const Fd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  return flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

// A posix_spawn object (file actions or attributes), destroyed on every path.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&value_) == 0; }
  ~SpawnObject() {
    if (ok_)
      Destroy(&value_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;

  bool ok() const { return ok_; }
  T* get() { return &value_; }

 private:
  T value_;
  bool ok_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Gives a signal a plain disposition (SIG_IGN, SIG_DFL) for as long as it lives,
// then puts back the one it found.
class ScopedDisposition {
 public:
  // Always: set it. IfIgnored: set it only over a disposition of SIG_IGN.
  enum class When { Always, IfIgnored };

  ScopedDisposition(int signal, void (*handler)(int), When when) : signal_(signal) {
    if (::sigaction(signal, nullptr, &previous_) != 0)
      return;
    const bool ignored = (previous_.sa_flags & SA_SIGINFO) == 0 && previous_.sa_handler == SIG_IGN;
    if (when == When::IfIgnored && !ignored)
      return;
    struct sigaction next;
    std::memset(&next, 0, sizeof next);
    next.sa_handler = handler;
    sigemptyset(&next.sa_mask);
    active_ = ::sigaction(signal, &next, nullptr) == 0;
  }
  ~ScopedDisposition() {
    if (active_)
      ::sigaction(signal_, &previous_, nullptr);
  }
  ScopedDisposition(const ScopedDisposition&) = delete;
  ScopedDisposition& operator=(const ScopedDisposition&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
  bool active_ = false;
};

// The signals that end the tool when a supervisor or the terminal asks it to stop.
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// How long a child may take to end after a stop signal was passed on to it,
// before it is killed.
constexpr unsigned kStopGraceSeconds = 3;

static_assert(sizeof(pid_t) <= sizeof(std::sig_atomic_t), "a pid must fit a handler's variable");
// The running child, 0 when none; read by the handlers, so it is cleared before
// the child is reaped and its pid can be reused.
volatile std::sig_atomic_t gChild = 0;
// The first forwarded signal that came while the child ran, 0 when none.
volatile std::sig_atomic_t gCaught = 0;
// The write end of a pipe that wakes the pump when a stop signal comes, -1 when none.
volatile std::sig_atomic_t gWake = -1;

void killChild() {
  if (const pid_t child = static_cast<pid_t>(gChild); child > 0)
    ::kill(child, SIGKILL);
}

// The first stop signal goes on to the child, which gets a grace period to end;
// a second one, or the end of the grace period, kills it.
void forwardSignal(int sig) {
  const int saved = errno;
  if (gCaught == 0) {
    gCaught = sig;
    if (const pid_t child = static_cast<pid_t>(gChild); child > 0)
      ::kill(child, sig);
    ::alarm(kStopGraceSeconds);
  } else {
    killChild();
  }
  if (const int wake = static_cast<int>(gWake); wake >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t w = ::write(wake, &byte, 1);
  }
  errno = saved;
}

void graceOver(int) {
  const int saved = errno;
  if (gCaught != 0)
    killChild();
  errno = saved;
}

// The forwarded signals and the alarm of the grace period.
sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kForwarded)
    sigaddset(&set, s);
  sigaddset(&set, SIGALRM);
  return set;
}

// For the life of one child: the stop signals go on to the child instead of ending
// the tool, which ends by the first of them once the child is reaped. A signal
// inherited as ignored stays ignored (the child inherits that too), and the
// previous dispositions come back afterwards.
class ForwardedSignals {
 public:
  // Blocks the signals until the child's pid is known, then catches them.
  ForwardedSignals() {
    const sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &mask_);
    gCaught = 0;
    int fds[2];
    if (::pipe(fds) == 0) {
      wakeRead_ = Fd(makePrivate(fds[0]));
      wakeWrite_ = Fd(makePrivate(fds[1]));
      if (wakeRead_.open() && wakeWrite_.open() && setNonBlocking(wakeWrite_))
        gWake = wakeWrite_.get();
    }
    struct sigaction catcher;
    std::memset(&catcher, 0, sizeof catcher);
    catcher.sa_handler = forwardSignal;
    catcher.sa_mask = set;  // one handler at a time
    for (size_t i = 0; i < std::size(kForwarded); ++i) {
      if (::sigaction(kForwarded[i], nullptr, &previous_[i]) != 0 ||
          ((previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_IGN))
        continue;
      caught_[i] = ::sigaction(kForwarded[i], &catcher, nullptr) == 0;
    }
  }
  ~ForwardedSignals() {
    ended();
    if (gCaught != 0)
      ::alarm(0);
    gWake = -1;
    for (size_t i = 0; i < std::size(kForwarded); ++i) {
      if (caught_[i])
        ::sigaction(kForwarded[i], &previous_[i], nullptr);
    }
    if (alarmCaught_) {
      // An alarm that came after all must not outrun the stop signal: ignoring it
      // discards it.
      ::signal(SIGALRM, SIG_IGN);
      ::sigaction(SIGALRM, &previousAlarm_, nullptr);
    }
    if (const int sig = static_cast<int>(gCaught); sig != 0) {
      // Ends here, by the same signal, so the parent sees why.
      ::signal(sig, SIG_DFL);
      ::raise(sig);
      ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
      ::_exit(128 + sig);
    }
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  ForwardedSignals(const ForwardedSignals&) = delete;
  ForwardedSignals& operator=(const ForwardedSignals&) = delete;

  // The signal mask the tool had, for the child to start with.
  const sigset_t& mask() const { return mask_; }
  // Readable once a stop signal has come; -1 when the pipe could not be made.
  int wakeFd() const { return wakeRead_.get(); }
  // The child runs: signals now reach it, also those that came while blocked.
  // The grace period's alarm is caught only now, so that the child starts with
  // the disposition the tool inherited (an ignored SIGALRM stays ignored there),
  // and it is let through whatever mask the tool inherited, or it never comes.
  void started(pid_t pid) {
    gChild = pid;
    struct sigaction alarm;
    std::memset(&alarm, 0, sizeof alarm);
    alarm.sa_handler = graceOver;
    alarm.sa_mask = handledSignals();
    alarmCaught_ = ::sigaction(SIGALRM, &alarm, &previousAlarm_) == 0;
    sigset_t waiting = mask_;
    sigdelset(&waiting, SIGALRM);
    ::pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
  }
  // The child has ended but is not reaped yet: nothing is passed on from now.
  void ended() {
    const sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    gChild = 0;
  }

 private:
  sigset_t mask_;
  struct sigaction previous_[std::size(kForwarded)];
  bool caught_[std::size(kForwarded)] = {};
  struct sigaction previousAlarm_ {};
  bool alarmCaught_ = false;
  Fd wakeRead_;
  Fd wakeWrite_;
};

// Waits until the child has ended without reaping it, so that its pid stays its
// own while a handler may still signal it. After a stop signal the handlers see
// to it that this ends: the child ends by the signal, or is killed.
Failure waitForEnd(pid_t pid) {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR)
      return Error{"wait: " + errnoText(errno)};
  }
  return std::nullopt;
}

// Whether a stop signal has come while the child runs.
bool stopRequested() {
  return gCaught != 0;
}

// The parent's ends of the child's pipes, fed and drained until all are closed.
struct ChildPipes {
  Fd in;   // write end of the child's stdin; open while there is input left
  Fd out;  // read end of the child's stdout
  Fd err;  // read end of the child's stderr, with StderrMode::Collect
  // What is left to feed, and how many bytes of its front block are fed already.
  ChunkedBuffer* input = nullptr;
  size_t offset = 0;
};

bool inputDone(const ChildPipes& s) {
  return s.input == nullptr || s.input->empty();
}

// Writes until the pipe is full or the input is done. Each block goes back as soon
// as the pipe has copied the last of it, so a big log's compressed bytes leave
// memory while the child takes them. A reader that went away (EPIPE) or any other
// failure ends the feed; the child's status then decides.
void feed(ChildPipes& s) {
  while (!inputDone(s)) {
    std::string_view piece = s.input->front();
    // Non-blocking: the pipe takes what fits and the rest waits for the next turn.
    const ssize_t w = ::write(s.in.get(), piece.data() + s.offset, piece.size() - s.offset);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return;
      break;
    }
    s.offset += static_cast<size_t>(w);
    if (s.offset == piece.size()) {
      s.input->dropFront();
      s.offset = 0;
    }
  }
  s.in.reset();
}

// Bytes waiting in a pipe, 0 when unknown.
size_t bytesWaiting(const Fd& fd) {
  int n = 0;
  if (::ioctl(fd.get(), FIONREAD, &n) != 0 || n < 0)
    return 0;
  return static_cast<size_t>(n);
}

// After a read that gave no bytes: true to read again when it was interrupted,
// false to stop for now. End of file or a failure also closes the end.
bool readAgain(Fd& fd, ssize_t r) {
  if (r < 0 && errno == EINTR)
    return true;
  if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
    fd.reset();
  return false;
}

// Reads what is there into the buffer; closes the end at end of file or failure.
// Only as much memory is touched as there are bytes waiting, so the buffer's
// resident size stays that of its content.
void drainInto(Fd& fd, ChunkedBuffer& into) {
  for (;;) {
    auto [at, room] = into.tail();
    if (const size_t waiting = bytesWaiting(fd); waiting > 0) {
      room = std::min(room, waiting);
      into.prepareTail(room);
    }
    const ssize_t r = ::read(fd.get(), at, room);
    if (r > 0) {
      into.commit(static_cast<size_t>(r));
      continue;
    }
    if (!readAgain(fd, r))
      return;
  }
}

void drainInto(Fd& fd, std::string& into) {
  char chunk[16384];
  for (;;) {
    const ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
    if (r > 0) {
      into.append(chunk, static_cast<size_t>(r));
      continue;
    }
    if (!readAgain(fd, r))
      return;
  }
}

void closeAll(ChildPipes& s) {
  s.in.reset();
  s.out.reset();
  s.err.reset();
}

// Runs the pipes to the end, or until a stop signal comes (wake, when not -1,
// becomes readable then): a descendant of the child may hold a pipe open long
// after the child has gone. Gives 0, or poll's errno when it fails. Either way
// the ends are closed at the end, so the child sees EOF or EPIPE and can finish.
int pump(ChildPipes& s, SubprocessOutput& output, int wake) {
  if (s.in.open() && inputDone(s))
    s.in.reset();
  while (s.in.open() || s.out.open() || s.err.open()) {
    if (stopRequested()) {
      closeAll(s);
      return 0;
    }
    pollfd fds[4];
    nfds_t n = 0;
    int inAt = -1, outAt = -1, errAt = -1;
    if (wake >= 0)
      fds[n++] = pollfd{wake, POLLIN, 0};
    if (s.in.open()) {
      inAt = static_cast<int>(n);
      fds[n++] = pollfd{s.in.get(), POLLOUT, 0};
    }
    if (s.out.open()) {
      outAt = static_cast<int>(n);
      fds[n++] = pollfd{s.out.get(), POLLIN, 0};
    }
    if (s.err.open()) {
      errAt = static_cast<int>(n);
      fds[n++] = pollfd{s.err.get(), POLLIN, 0};
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR)
        continue;
      const int failure = errno;
      closeAll(s);
      return failure;
    }
    if (inAt >= 0 && fds[inAt].revents != 0)
      feed(s);
    if (outAt >= 0 && fds[outAt].revents != 0)
      drainInto(s.out, output.out);
    if (errAt >= 0 && fds[errAt].revents != 0)
      drainInto(s.err, output.err);
  }
  return 0;
}

Result<int> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return Error{"wait: " + errnoText(errno)};
  }
  return status;
}

Failure statusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0)
      return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status))
    return Error{"signal: " + signalDescription(WTERMSIG(status))};
  return Error{"unknown wait status " + std::to_string(status)};
}

// A child ready to start: the descriptors it gets, its argument vector and the
// spawn settings. Our ends of its pipes are in `pipes`.
struct Launch {
  FileActions actions;
  SpawnAttr attr;
  int flags = POSIX_SPAWN_SETSIGMASK;
  ChildPipes pipes;
  Fd childIn, childOut, childErr;  // the child's ends, closed once it runs
  std::vector<std::string> words;
  std::vector<char*> argv;
};

// Sets up the pipes and the spawn settings of request; the errno of what failed,
// 0 when all is ready.
int prepare(const SubprocessRequest& request, Launch& launch) {
  if (!launch.actions.ok() || !launch.attr.ok())
    return ENOMEM;
  posix_spawn_file_actions_t* actions = launch.actions.get();
  ChildPipes& pipes = launch.pipes;
  if (request.input) {
    if (!makePipe(launch.childIn, pipes.in) || !setNonBlocking(pipes.in))
      return errno;
    pipes.input = request.input;
    if (::posix_spawn_file_actions_adddup2(actions, launch.childIn.get(), 0) != 0)
      return ENOMEM;
  } else if (::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) != 0) {
    return ENOMEM;
  }
  if (!makePipe(pipes.out, launch.childOut) || !setNonBlocking(pipes.out))
    return errno;
  if (::posix_spawn_file_actions_adddup2(actions, launch.childOut.get(), 1) != 0)
    return ENOMEM;
  if (request.stderrMode == StderrMode::Collect) {
    if (!makePipe(pipes.err, launch.childErr) || !setNonBlocking(pipes.err))
      return errno;
    if (::posix_spawn_file_actions_adddup2(actions, launch.childErr.get(), 2) != 0)
      return ENOMEM;
  }
#if defined(__APPLE__)
  // Descriptors opened elsewhere without close-on-exec stay out of the child too.
  if (request.stderrMode == StderrMode::Inherit &&
      ::posix_spawn_file_actions_addinherit_np(actions, 2) != 0)
    return ENOMEM;
  launch.flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors opened elsewhere without close-on-exec stay out of the child too.
  if (::posix_spawn_file_actions_addclosefrom_np(actions, 3) != 0)
    return ENOMEM;
#endif

  launch.words.reserve(request.args.size() + 1);
  launch.words.push_back(request.program);
  launch.words.insert(launch.words.end(), request.args.begin(), request.args.end());
  launch.argv.reserve(launch.words.size() + 1);
  for (std::string& w : launch.words)
    launch.argv.push_back(w.data());
  launch.argv.push_back(nullptr);
  return 0;
}

// Starts the prepared child at path and sees it to its end under the signal
// guards: fed, drained and waited for. Its wait status, or why there is none.
Result<int> spawnAndWait(const std::string& path, Launch& launch, SubprocessOutput& output) {
  const std::string& program = launch.words.front();
  // A SIGCHLD inherited as ignored (some parents leave it so) makes the system reap
  // children by itself, and waiting for one then fails without its status. While a
  // child runs it has its default, which the child inherits.
  ScopedDisposition reaped(SIGCHLD, SIG_DFL, ScopedDisposition::When::IfIgnored);
  ForwardedSignals signals;
  // The child starts with the tool's mask as it was, not with the stop signals blocked.
  if (::posix_spawnattr_setsigmask(launch.attr.get(), &signals.mask()) != 0 ||
      ::posix_spawnattr_setflags(launch.attr.get(), static_cast<short>(launch.flags)) != 0)
    return startError(program, errnoText(ENOMEM));
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), launch.actions.get(), launch.attr.get(),
                                    launch.argv.data(), environ);
  if (spawned != 0)
    return startError(program, errnoText(spawned));
  signals.started(pid);
  // Only the child holds its ends now, so EOF and EPIPE come when it is done.
  launch.childIn.reset();
  launch.childOut.reset();
  launch.childErr.reset();

  int pollFailure = 0;
  {
    // While a child's stdin is fed, a child that stops reading must cost us an EPIPE,
    // not our life. The previous disposition (normally the default, which ends the
    // tool quietly when its own stdout is a closed pipe) comes back afterwards.
    std::optional<ScopedDisposition> guard;
    if (launch.pipes.in.open())
      guard.emplace(SIGPIPE, SIG_IGN, ScopedDisposition::When::Always);
    pollFailure = pump(launch.pipes, output, signals.wakeFd());
  }
  if (Failure failed = waitForEnd(pid))
    return *failed;
  signals.ended();
  Result<int> status = waitFor(pid);
  if (status && pollFailure != 0)
    return Error{"poll: " + errnoText(pollFailure)};
  return status;
}

class RealProcessRunner : public ProcessRunner {
 public:
  explicit RealProcessRunner(std::string pathList) : pathList_(std::move(pathList)) {}

  // Prepare, spawn under the guards, then collect: the output, or what the status says.
  Result<SubprocessOutput> run(const SubprocessRequest& request) override {
    Result<std::string> path = findProgram(request.program, pathList_);
    if (!path)
      return path.error();
    Launch launch;
    if (const int code = prepare(request, launch))
      return startError(request.program, errnoText(code));
    SubprocessOutput output;
    Result<int> status = spawnAndWait(*path, launch, output);
    if (!status)
      return status.error();
    if (Failure failed = statusError(*status))
      return *failed;
    return output;
  }

 private:
  std::string pathList_;
};

}  // namespace

Result<std::string> findProgram(std::string_view name, std::string_view pathList) {
  // An empty list has no entries at all; "a:" has two, the second empty.
  std::vector<std::string_view> entries;
  for (size_t start = 0; !pathList.empty();) {
    const size_t colon = pathList.find(':', start);
    entries.push_back(pathList.substr(start, colon - start));
    if (colon == std::string_view::npos)
      break;
    start = colon + 1;
  }
  for (std::string_view entry : entries) {
    const std::string dir = entry.empty() ? "." : std::string(entry);
    std::string candidate = dir + "/" + std::string(name);
    if (!isExecutableFile(candidate))
      continue;
    if (dir.front() != '/')
      return startError(name, "cannot run executable found relative to current directory");
    return candidate;
  }
  return startError(name, "executable file not found in $PATH");
}

std::string signalDescription(int signal) {
  struct Known {
    int number;
    const char* text;
  };
  static const Known kKnown[] = {
      {SIGHUP, "hangup"},
      {SIGINT, "interrupt"},
      {SIGQUIT, "quit"},
      {SIGILL, "illegal instruction"},
      {SIGTRAP, "trace/breakpoint trap"},
      {SIGABRT, "aborted"},
      {SIGBUS, "bus error"},
      {SIGFPE, "floating point exception"},
      {SIGKILL, "killed"},
      {SIGUSR1, "user defined signal 1"},
      {SIGSEGV, "segmentation fault"},
      {SIGUSR2, "user defined signal 2"},
      {SIGPIPE, "broken pipe"},
      {SIGALRM, "alarm clock"},
      {SIGTERM, "terminated"},
      {SIGCHLD, "child exited"},
      {SIGCONT, "continued"},
      {SIGSTOP, "stopped (signal)"},
      {SIGTSTP, "stopped"},
      {SIGTTIN, "stopped (tty input)"},
      {SIGTTOU, "stopped (tty output)"},
      {SIGURG, "urgent I/O condition"},
      {SIGXCPU, "CPU time limit exceeded"},
      {SIGXFSZ, "file size limit exceeded"},
      {SIGVTALRM, "virtual timer expired"},
      {SIGPROF, "profiling timer expired"},
      {SIGWINCH, "window changed"},
      {SIGIO, "I/O possible"},
      {SIGSYS, "bad system call"},
#ifdef SIGSTKFLT
      {SIGSTKFLT, "stack fault"},
#endif
#ifdef SIGPWR
      {SIGPWR, "power failure"},
#endif
#ifdef SIGEMT
      {SIGEMT, "EMT trap"},
#endif
#ifdef SIGINFO
      {SIGINFO, "information request"},
#endif
  };
  for (const Known& k : kKnown) {
    if (k.number == signal)
      return k.text;
  }
  return "signal " + std::to_string(signal);
}

std::unique_ptr<ProcessRunner> newProcessRunner(std::string pathList) {
  return std::make_unique<RealProcessRunner>(std::move(pathList));
}

}  // namespace tolvar
