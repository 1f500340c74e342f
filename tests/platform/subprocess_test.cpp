/*
 * Runs real programs, mostly small shell scripts, through the process runner and checks what comes
 * back: the collected output, or an error text for a failed lookup, start, exit status or signal.
 * The first tests cover the search through a PATH list, the next ones the feeding and draining of
 * the child's streams, the last ones signals. A stop signal ends the process that called the
 * runner, so those tests make the call in a forked copy and judge how that copy died. Working
 * directory, environment, fd 2 and signal dispositions belong to the whole process, so a test that
 * changes them in the test process itself puts them back.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "test_env.h"

namespace tolvar {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// The real runner over the test process's PATH.
Result<SubprocessOutput> runSubprocess(const SubprocessRequest& request) {
  // getenv gives null when PATH is unset; a string cannot be built from that, so an empty list, in
  // which nothing is found, takes its place.
  const char* path = std::getenv("PATH");
  return newProcessRunner(path ? path : "")->run(request);
}

// A directory tree of candidates named "prog", to be searched with various PATHs.
class FindProgramTest : public ::testing::Test {
 protected:
  // Both a and b hold a runnable prog, so the path that comes back tells which entry won. In
  // noexec the file lacks the execute bits and in isdir the name is a directory; the search must
  // pass over both.
  void SetUp() override {
    const char* script = "#!/bin/sh\necho found\n";
    writeFile(dir / "a/prog", script, 0755);
    writeFile(dir / "b/prog", script, 0755);
    writeFile(dir / "noexec/prog", script, 0644);
    std::filesystem::create_directories(dir / "isdir/prog");
    writeFile(dir / "rel/prog", script, 0755);
    writeFile(dir / "prog", script, 0755);  // in the working directory
    std::filesystem::create_directories(dir / "link");
    std::filesystem::create_symlink(dir / "a/prog", dir / "link/prog");
  }

  TempDir dir;
};

TEST_F(FindProgramTest, FirstExecutableNonDirectoryWinsAndRelativeWinsAreRefused) {
  const std::string notFound = R"(exec: "prog": executable file not found in $PATH)";
  const std::string relative =
      R"(exec: "prog": cannot run executable found relative to current directory)";
  const std::string T = dir.path();
  struct Case {
    std::string path;
    std::string found = {};  // none: expect the error
    std::string error = {};
  };
  // An empty entry stands for the working directory. T/noexec::T/a splits into T/noexec, an empty
  // entry and T/a: the first has nothing runnable, the second matches the prog in T, and the
  // search stops there with the error instead of going on to a/prog.
  const Case cases[] = {
      {.path = T + "/a:" + T + "/b", .found = T + "/a/prog"},
      {.path = T + "/b:" + T + "/a", .found = T + "/b/prog"},
      {.path = T + "/noexec:" + T + "/b", .found = T + "/b/prog"},
      {.path = T + "/isdir:" + T + "/b", .found = T + "/b/prog"},
      {.path = T + "/nosuchdir:" + T + "/b", .found = T + "/b/prog"},
      {.path = T + "/link", .found = T + "/link/prog"},
      // The empty entry after the match is not reached.
      {.path = T + "/a:", .found = T + "/a/prog"},
      // A relative entry without a match.
      {.path = "nosuchrel:" + T + "/a", .found = T + "/a/prog"},
      {.path = T + "/noexec:" + T + "/isdir", .error = notFound},
      {.path = "", .error = notFound},
      {.path = T + "/nosuchdir", .error = notFound},
      {.path = ":" + T + "/a", .error = relative},
      {.path = "." + std::string(":") + T + "/a", .error = relative},
      {.path = "rel:" + T + "/a", .error = relative},
      {.path = "./rel:" + T + "/a", .error = relative},
      {.path = T + "/noexec:", .error = relative},  // a trailing ":" is an empty entry
      {.path = T + "/noexec::" + T + "/a", .error = relative},
  };
  // Relative and empty entries are looked up from here, where prog and rel/prog exist. From
  // another directory they would match nothing and the cases that expect a refusal would find
  // a/prog.
  ScopedCwd cwd(T);
  for (const Case& c : cases) {
    Result<std::string> r = findProgram("prog", c.path);
    if (c.found.empty()) {
      ASSERT_FALSE(r.ok()) << c.path << " gave " << r.value();
      EXPECT_EQ(r.error().message, c.error) << c.path;
    } else {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message;
      EXPECT_EQ(r.value(), c.found) << c.path;
    }
  }
}

TEST(FindProgram, TheNameIsQuotedAsGoQuotesIt) {
  // Every byte visible: a name with a line break or a stray byte cannot break the line.
  struct Case {
    std::string name;
    std::string quoted;
  };
  // Quotes and backslashes get a backslash, and line break and tab their short escapes. Byte 1b
  // has no short form and becomes \x1b; ff is not valid UTF-8 and becomes \xff, while the two
  // bytes of the accented letter are valid and stay as they are.
  const Case cases[] = {
      {.name = "zstd", .quoted = R"("zstd")"},
      {.name = R"(say "hi"\now)", .quoted = R"("say \"hi\"\\now")"},
      {.name = "two\nlines\t\x1b[2J", .quoted = R"("two\nlines\t\x1b[2J")"},
      {.name = "bad\xff", .quoted = R"("bad\xff")"},
      {.name = "caf\xc3\xa9", .quoted = "\"caf\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    // An empty list makes the lookup fail for any name, so the quoted name can be read from the
    // error.
    Result<std::string> r = findProgram(c.name, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "exec: " + c.quoted + ": executable file not found in $PATH");
  }
}

TEST_F(FindProgramTest, TheRunnerSearchesThePathItWasGivenNotTheEnvironments) {
  // The environment's PATH would find prog; only the runner's own list counts.
  ScopedEnv path("PATH", dir.path() + "/a");
  {
    // The script runs even with this narrow PATH: its interpreter is given by absolute path and
    // echo is built into the shell.
    Result<SubprocessOutput> r =
        newProcessRunner(dir.path() + "/noexec:" + dir.path() + "/b")->run({"prog", {}});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->out.str(), "found\n");
  }
  for (const std::string& list : {std::string(), dir.path() + "/noexec"}) {
    Result<SubprocessOutput> r = newProcessRunner(list)->run({"prog", {}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, R"(exec: "prog": executable file not found in $PATH)");
  }
  ScopedCwd cwd(dir.path());
  Result<SubprocessOutput> r = newProcessRunner("rel:" + dir.path() + "/a")->run({"prog", {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            R"(exec: "prog": cannot run executable found relative to current directory)");
}

TEST_F(FindProgramTest, AFileTheSystemRefusesToRunGivesItsReason) {
  // Mode 0755 gets the file past the search, so the failure comes from starting it. The literal is
  // split because a hex escape would swallow the E as another digit; the length is that one byte
  // plus 14 of text.
  writeFile(dir / "bad/prog",
            std::string("\x7f"
                        "ELF not really",
                        15),
            0755);
  Result<SubprocessOutput> r = newProcessRunner(dir.path() + "/bad")->run({"prog", {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, R"(exec: "prog": exec format error)");
}

TEST(Subprocess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // printf repeats its format for each remaining argument, so every argument gets a bracketed line
  // of its own and the empty last one still shows as [].
  Result<SubprocessOutput> r =
      runSubprocess({"printf", {"[%s]\n", "two words", "$HOME", "*", "'q'", "a\"b", ""}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->out.str(), "[two words]\n[$HOME]\n[*]\n['q']\n[a\"b]\n[]\n");
}

TEST(Subprocess, Argv0IsTheBareName) {
  if (access("/proc/self/cmdline", R_OK) != 0)
    GTEST_SKIP() << "needs /proc";
  Result<SubprocessOutput> r = runSubprocess({"sh", {"-c", "cat /proc/$$/cmdline"}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The length is given because the text has NUL bytes inside: 3 bytes for sh, 3 for -c and 21 for
  // the script, each counted with its terminator.
  EXPECT_EQ(r->out.str(), std::string("sh\0-c\0cat /proc/$$/cmdline\0", 27));
}

TEST(Subprocess, StdinIsTheNullDeviceWithoutInput) {
  Result<SubprocessOutput> r = runSubprocess({"sh", {"-c", "wc -c; test -t 0 || echo not-a-tty"}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Some versions of wc pad the count with blanks, which are skipped here. The count of 0 shows
  // that the child met end of file at once.
  EXPECT_EQ(r->out.str().substr(r->out.str().find_first_not_of(' ')), "0\nnot-a-tty\n");
}

// Bytes that are not all alike, so a lost or repeated block shows.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  // The state must not start at zero, since shifts and xors would keep it there. The fixed start
  // gives the same bytes on every call.
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

TEST(Subprocess, BigInputAndOutputAtOnceDoNotStall) {
  // 64 MiB is far more than a pipe holds. cat writes while it reads, so a runner that sent all
  // input before reading any output would block, with cat blocked on its own full stdout.
  const std::string bytes = pattern(size_t{64} << 20);
  ChunkedBuffer input;
  input.append(bytes);
  Result<SubprocessOutput> r = runSubprocess({"cat", {}, &input});
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->out.size(), bytes.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print 64 MiB twice.
  EXPECT_TRUE(r->out.str() == bytes);
}

// Each stream carries 4 MiB, more than a pipe holds by default. Reading stdout to its end before
// touching stderr would hang, because the child cannot get to stdout until its stderr has been
// drained.
TEST(Subprocess, BigStderrAndStdoutAtOnceDoNotStall) {
  // The child fills stderr before it writes a byte of stdout.
  Result<SubprocessOutput> r = runSubprocess(
      {"sh",
       {"-c", "head -c 4194304 /dev/zero | tr '\\0' e >&2; head -c 4194304 /dev/zero | tr '\\0' o"},
       nullptr,
       StderrMode::Collect});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r->err == std::string(4194304, 'e'));
  EXPECT_TRUE(r->out.str() == std::string(4194304, 'o'));
}

TEST(Subprocess, AChildThatStopsReadingLeavesUsAliveAndSigpipeAsItWas) {
  ChunkedBuffer input;
  input.append(pattern(size_t{16} << 20));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Both children leave most of the 16 MiB unread, so the runner's writes fail once the reading
  // end is gone. That is no error: the child's exit status of 0 decides, and its output is still
  // returned.
  const Case cases[] = {{{"-c", "exit 0"}, ""},
                        {{"-c", "head -c 5 >/dev/null; echo done"}, "done\n"}};
  for (const Case& c : cases) {
    Result<SubprocessOutput> r = runSubprocess({"sh", c.args, &input});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->out.str(), c.out);
  }
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
  EXPECT_TRUE(now.sa_handler == SIG_DFL);
}

TEST(Subprocess, ChildrenGetTheDefaultSigpipe) {
  // While input is fed SIGPIPE is ignored here; a shell started ignoring it could
  // never be killed by it.
  ChunkedBuffer input;
  input.append("x");
  Result<SubprocessOutput> r =
      runSubprocess({"sh", {"-c", "cat >/dev/null; kill -PIPE $$"}, &input});
  // With SIGPIPE still ignored the kill would have no effect, sh would exit 0 and the run would
  // count as a success.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "signal: broken pipe");
}

// Points fd 2 at a file for the scope, to see what a child inherits.
class CapturedStderr {
 public:
  // The old fd 2 is saved by the initializer, before the body replaces it. The copy that dup2
  // makes does not carry close-on-exec, so children inherit it although the file was opened with
  // that flag.
  explicit CapturedStderr(const std::string& file) : file_(file), saved_(dup(2)) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 2);
    close(fd);
  }
  ~CapturedStderr() { restore(); }
  // Ends the capture before reading, so fd 2 is back in place for whatever the test does next.
  std::string text() {
    restore();
    return testing::readFile(file_);
  }

 private:
  void restore() {
    // -1 marks the work as done. Without it the destructor, running after text(), would close a
    // descriptor number that may by then belong to something else.
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
  }
  std::string file_;
  int saved_;
};

TEST(Subprocess, StderrIsInheritedOrCollectedApart) {
  TempDir dir;
  const std::vector<std::string> args = {"-c", "echo out; echo err >&2"};
  {
    CapturedStderr captured(dir / "stderr");
    Result<SubprocessOutput> r = runSubprocess({"sh", args, nullptr, StderrMode::Inherit});
    const std::string seen = captured.text();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->out.str(), "out\n");
    EXPECT_EQ(r->err, "");
    EXPECT_EQ(seen, "err\n");
  }
  {
    // Opening truncates the file, so the line captured in the first run cannot show up in this
    // one.
    CapturedStderr captured(dir / "stderr");
    Result<SubprocessOutput> r = runSubprocess({"sh", args, nullptr, StderrMode::Collect});
    const std::string seen = captured.text();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->out.str(), "out\n");
    EXPECT_EQ(r->err, "err\n");
    EXPECT_EQ(seen, "");
  }
}

TEST(Subprocess, ExitStatusAndSignalsBecomeErrors) {
  struct Case {
    std::string script;
    std::string error;
  };
  // SEGV and ABRT dump core by default; their scripts set the limit to 0 first so that no core
  // file is left.
  const Case cases[] = {
      {"exit 1", "exit status 1"},
      {"exit 3", "exit status 3"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -INT $$", "signal: interrupt"},
      {"kill -HUP $$", "signal: hangup"},
      {"kill -PIPE $$", "signal: broken pipe"},
      {"ulimit -c 0; kill -SEGV $$", "signal: segmentation fault"},
      {"ulimit -c 0; kill -ABRT $$", "signal: aborted"},
  };
  for (const Case& c : cases) {
    // The output written before the end does not soften the result: a child that fails gives an
    // error, not a partial success.
    Result<SubprocessOutput> r = runSubprocess({"sh", {"-c", "echo partial; " + c.script}});
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_EQ(r.error().message, c.error) << c.script;
  }
}

TEST(Subprocess, SignalDescriptionsAreOurOwn) {
  EXPECT_EQ(signalDescription(SIGKILL), "killed");
  EXPECT_EQ(signalDescription(SIGQUIT), "quit");
  EXPECT_EQ(signalDescription(SIGUSR1), "user defined signal 1");
  EXPECT_EQ(signalDescription(SIGBUS), "bus error");
  // A number without a description of its own falls back to the number itself.
  EXPECT_EQ(signalDescription(1000), "signal 1000");
}

TEST(Subprocess, DescriptorsOfTheToolDoNotLeakIntoChildren) {
  if (access("/proc/self/fd", R_OK) != 0)
    GTEST_SKIP() << "needs /proc";
  // Opened without close-on-exec, as a careless library might.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ChunkedBuffer input;
  input.append("in");
  // Feeding input and collecting stderr also brings the runner's own descriptors into play, so one
  // of those left open in the child would show in the listing just as fd would.
  Result<SubprocessOutput> r =
      runSubprocess({"sh",
                     {"-c", "cat >/dev/null; ls /proc/$$/fd | sort -n | tr '\\n' ' '"},
                     &input,
                     StderrMode::Collect});
  close(fd);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // 0-2, and the directory ls reads (opened by ls itself, not sh).
  EXPECT_EQ(r->out.str(), "0 1 2 ");
}

// How statement ends in a child process of its own, and what it wrote to stderr: a
// death test without GoogleTest's, whose capture file (in /tmp, whatever TEST_TMPDIR
// says, in the GoogleTest of Debian 12) a Ctrl-C of the run would leave behind.
struct ChildEnd {
  // The raw status from waitpid, to be read with the W macros, or -1 if the child could not be
  // started or waited for.
  int status = 0;
  std::string err;
};

// The parent reads only after the child has ended, so what the statement writes to stderr must fit
// into the pipe; more would block the child and with it the wait.
template <class F>
ChildEnd inChild(F statement) {
  int fds[2];
  if (pipe(fds) != 0)
    return {-1, "pipe failed"};
  // Output still buffered at the fork would exist in both processes and be written twice if the
  // statement ends with std::exit, which flushes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    statement();
    std::_Exit(125);  // the statement returned: no test expects that
  }
  close(fds[1]);
  ChildEnd end;
  // The test for a failed fork comes first: waitpid with -1 would wait for any child at all.
  if (pid < 0 || waitpid(pid, &end.status, 0) != pid)
    end.status = -1;
  // What the child wrote, not waiting for a process it left holding the pipe.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char buf[4096];
  ssize_t n = 0;
  // Read gives 0 once all writing ends are closed, or -1 if the pipe is empty but a process left
  // behind still holds one; either ends the loop.
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    end.err.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return end;
}

bool killedBy(const ChildEnd& end, int signal) {
  return end.status != -1 && WIFSIGNALED(end.status) && WTERMSIG(end.status) == signal;
}

// A child that asks its parent (us) to stop, as a supervisor would, and notes what
// reaches it before it exits 0 by its own choice.
std::string signalsParent(const std::string& name, const std::string& note) {
  // The trap is set before the parent is signalled, as the answer may come at once. A shell runs a
  // trap only after its foreground command ends, hence many short sleeps; 200 of 0.05 seconds
  // bound the wait to roughly 10 seconds if no signal arrives.
  return "trap 'echo " + name + " >" + note + "; exit 0' " + name + "; kill -" + name +
         " $PPID; i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done";
}

TEST(SubprocessSignals, AStopSignalGoesToTheChildThenEndsUsByTheSameSignal) {
  struct Case {
    std::string name;
    int signal;
  };
  const Case cases[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string note = dir / "note";
    // The shell exits 0 from its trap, so a death by signal can only come from the runner passing
    // the signal on to its own process.
    const ChildEnd end = inChild([&] {
      const rlimit noCore{};
      setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would leave one
      Result<SubprocessOutput> r = runSubprocess({"sh", {"-c", signalsParent(c.name, note)}});
      // Reached only if the run returns, which it must not; the check for an empty err relies on
      // this line.
      std::fprintf(stderr, "still here: %s\n", r ? "ok" : r.error().message.c_str());
      std::exit(0);
    });
    EXPECT_TRUE(killedBy(end, c.signal)) << c.name << ": status " << end.status;
    EXPECT_EQ(end.err, "") << c.name;
    EXPECT_EQ(testing::readFile(note), c.name + "\n");
  }
}

// Seconds that statement takes.
template <class F>
double secondsOf(F statement) {
  const auto start = std::chrono::steady_clock::now();
  statement();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SubprocessSignals, AfterAStopSignalWeWaitForTheChildNotForItsPipes) {
  // The child ends by the signal at once; a process it left behind holds its
  // stdout and stderr for seconds more.
  ChildEnd end;
  const double took = secondsOf([&end] {
    end = inChild([] {
      (void)runSubprocess(
          {"sh", {"-c", "sleep 6 & kill -TERM $PPID; wait"}, nullptr, StderrMode::Collect});
      std::exit(0);
    });
  });
  EXPECT_TRUE(killedBy(end, SIGTERM)) << "status " << end.status;
  // The sleep left behind keeps the pipes open for 6 seconds, so waiting for them to close would
  // overrun this limit.
  EXPECT_LT(took, 4.0);
}

TEST(SubprocessSignals, AChildThatIgnoresTheStopIsKilledAfterAGraceOrASecondSignal) {
  struct Case {
    std::string script;
    double atLeast;
    double below;
  };
  const std::string ignoring = "trap '' TERM; kill -TERM $PPID; ";
  const std::string forever = "while :; do sleep 0.1; done";
  // The first child gets a single stop signal and has to be given time, at least 2.5 seconds,
  // before it is killed. In the second a repeated signal after about 0.3 seconds cuts that short,
  // so the whole run stays below 2.
  const Case cases[] = {
      {ignoring + forever, 2.5, 6.0},
      {ignoring + "sleep 0.3; kill -TERM $PPID; " + forever, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    ChildEnd end;
    const double took = secondsOf([&c, &end] {
      end = inChild([&c] {
        (void)runSubprocess({"sh", {"-c", c.script}});
        std::exit(0);
      });
    });
    // The process still ends by SIGTERM, the signal it was sent, whatever it took to end the
    // child.
    EXPECT_TRUE(killedBy(end, SIGTERM)) << c.script << ": status " << end.status;
    EXPECT_GE(took, c.atLeast) << c.script;
    EXPECT_LT(took, c.below) << c.script;
  }
}

TEST(SubprocessSignals, ASignalInheritedAsIgnoredStaysIgnoredForUsAndTheChild) {
  const ChildEnd end = inChild([] {
    std::signal(SIGHUP, SIG_IGN);
    Result<SubprocessOutput> r =
        runSubprocess({"sh", {"-c", "kill -HUP $PPID; kill -HUP $$; echo alive"}});
    // 7 cannot be mistaken for the failure value 1 or for the 125 of a statement that returned.
    // The word alive shows that the child ignored its own SIGHUP too, since ignored signals stay
    // ignored across exec.
    std::exit(r && r->out.str() == "alive\n" ? 7 : 1);
  });
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 7) << "status " << end.status;
}

TEST(SubprocessSignals, DispositionsAndMaskAreAsBeforeOnceTheChildIsDone) {
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  // A real handler, neither default nor ignored, so that a runner which merely reset the signal to
  // its default would be noticed.
  handler.sa_handler = [](int) {};
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGHUP, &handler, &saved), 0);
  Result<SubprocessOutput> r = runSubprocess({"true", {}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  struct sigaction now;
  // One call reads what the run left behind and puts the test process's own disposition back.
  ASSERT_EQ(sigaction(SIGHUP, &saved, &now), 0);
  EXPECT_TRUE(now.sa_handler == handler.sa_handler);
  for (int s : {SIGTERM, SIGINT, SIGQUIT, SIGALRM}) {
    ASSERT_EQ(sigaction(s, nullptr, &now), 0);
    EXPECT_TRUE(now.sa_handler == SIG_DFL) << s;
  }
  sigset_t mask;
  // With a null set the call changes nothing and only reports the current mask.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM})
    EXPECT_FALSE(sigismember(&mask, s)) << s;
}

TEST(SubprocessSignals, AnIgnoredSigchldStillGivesTheChildsStatus) {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  // While SIGCHLD is ignored the system discards the status of ended children and waitpid fails,
  // so the runner has to suspend this setting during a run.
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  // Both runs finish before anything is asserted, so a failed assertion cannot skip restoring
  // SIGCHLD below.
  Result<SubprocessOutput> ok = runSubprocess({"sh", {"-c", "echo fine"}});
  Result<SubprocessOutput> failed = runSubprocess({"sh", {"-c", "exit 3"}});
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGCHLD, &saved, &now), 0);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok->out.str(), "fine\n");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "exit status 3");
  EXPECT_TRUE(now.sa_handler == SIG_IGN);
}

TEST(SubprocessSignals, TheChildStartsWithOurMaskNotTheStopSignalsBlocked) {
  if (access("/proc/self/status", R_OK) != 0)
    GTEST_SKIP() << "needs /proc";
  sigset_t stop, saved;
  sigemptyset(&stop);
  for (int s : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&stop, s);
  // Unblocking these first makes sure that our own mask lacks them; a runner that started the
  // child with them blocked would then give a different SigBlk line.
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &stop, &saved), 0);
  std::string own = testing::readFile("/proc/self/status");
  // grep itself, no shell in between: it reads the mask it was started with.
  Result<SubprocessOutput> r = runSubprocess({"grep", {"^SigBlk", "/proc/self/status"}});
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Cuts the text down to start at the mask's line; the comparison then takes it up to and
  // including its line break, just as grep prints it.
  own = own.substr(own.find("SigBlk:"));
  EXPECT_EQ(r->out.str(), own.substr(0, own.find('\n') + 1));
}

}  // namespace
}  // namespace tolvar
