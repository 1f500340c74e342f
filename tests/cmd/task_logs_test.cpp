/*
 * Checks how a task's compressed log travels from a pod to the caller: logFilePath turns the task
 * id into a path, kubectl cats that file, and its bytes go to zstd, whose output is the log. The
 * scripted tests queue the expected program calls on a FakeProcessRunner, so arguments, input and
 * stderr handling are compared without starting a process. RealProgramsTest sends the same
 * function through real processes, with only kubectl replaced. Expectations or pod files must be
 * in place before fetchTaskLogs runs.
 */
#include "task_logs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "fake_process_runner.h"
#include "subprocess.h"
#include "test_env.h"

namespace tolvar {
namespace {

using testing::FakeProcessRunner;
using testing::ProcessCall;
using testing::ranWith;
using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// The directory is id % 256 with C++'s sign, printed as sign and magnitude in hex and padded to
// two characters, the minus sign included. So 1326 = 5 * 256 + 46 lands in 2e, -1 in -1 rather
// than -01, and -300 leaves -44, which is -2c. The file name keeps the whole decimal id, which
// tells 0, 256 and 512 apart in bucket 00.
TEST(LogFilePath, BucketIsTheTruncatedRemainderInHex) {
  struct Case {
    int64_t id;
    std::string path;
  };
  const Case cases[] = {
      {.id = 0, .path = "owner/name/00/0.log.zst"},
      {.id = 5, .path = "owner/name/05/5.log.zst"},
      {.id = 15, .path = "owner/name/0f/15.log.zst"},
      {.id = 16, .path = "owner/name/10/16.log.zst"},
      {.id = 255, .path = "owner/name/ff/255.log.zst"},
      {.id = 256, .path = "owner/name/00/256.log.zst"},
      {.id = 257, .path = "owner/name/01/257.log.zst"},
      {.id = 512, .path = "owner/name/00/512.log.zst"},
      {.id = 1326, .path = "owner/name/2e/1326.log.zst"},
      {.id = -1, .path = "owner/name/-1/-1.log.zst"},
      {.id = -5, .path = "owner/name/-5/-5.log.zst"},
      {.id = -16, .path = "owner/name/-10/-16.log.zst"},
      {.id = -255, .path = "owner/name/-ff/-255.log.zst"},
      {.id = -256, .path = "owner/name/00/-256.log.zst"},
      {.id = -300, .path = "owner/name/-2c/-300.log.zst"},
      {.id = std::numeric_limits<int64_t>::max(),
       .path = "owner/name/ff/9223372036854775807.log.zst"},
      {.id = std::numeric_limits<int64_t>::min(),
       .path = "owner/name/00/-9223372036854775808.log.zst"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(logFilePath("owner/name", c.id), c.path) << c.id;
  EXPECT_EQ(logFilePath("", 5), "/05/5.log.zst");
  EXPECT_EQ(logFilePath("a b/c d", 5), "a b/c d/05/5.log.zst");
}

const LogLocation kWhere{.ns = "ns",
                         .deployment = "forgejo",
                         .container = "web",
                         .logPrefix = "/logs",
                         .repo = "owner/name"};

// The argument order matters: what follows "--" is the command run in the container and no longer
// an option of kubectl. nullopt stands for a call without input, and the inherited stderr lets
// kubectl's own messages through to the caller's stderr.
ProcessCall kubectlCall(const LogLocation& where, const std::string& path) {
  return {"kubectl",
          {"exec", "-n", where.ns, "deployment/" + where.deployment, "-c", where.container, "--",
           "cat", path},
          std::nullopt,
          StderrMode::Inherit};
}

ProcessCall zstdCall(std::string input) {
  return {"zstd", {"-d", "--stdout", "-"}, std::move(input), StderrMode::Collect};
}

// The other tests rely on the fake to notice a wrong call. Each runner lives inside the macro's
// block, because a call that never came is noticed only when the runner's life ends, and
// EXPECT_NONFATAL_FAILURE wants exactly one failure from that block.
TEST(FakeProcessRunner, FailsOnAnUnexpectedCallAndOnAnExpectationNeverUsed) {
  EXPECT_NONFATAL_FAILURE(
      {
        FakeProcessRunner runner;
        runner.expect({"kubectl", {"exec"}, std::nullopt, StderrMode::Inherit}, ranWith(""));
      },
      "expected call never came: kubectl [exec]");
  EXPECT_NONFATAL_FAILURE(
      {
        FakeProcessRunner runner;
        (void)runner.run({"zstd", {"-d"}});
      },
      "unexpected call: zstd [-d]");
  // Only the stderr mode differs here, so the mode must be part of the comparison. The mismatched
  // call also has to use up the expectation, or a second failure would follow at the end of the
  // block.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeProcessRunner runner;
        runner.expect({"zstd", {"-d"}, std::nullopt, StderrMode::Inherit}, ranWith(""));
        (void)runner.run({"zstd", {"-d"}, nullptr, StderrMode::Collect});
      },
      "2>collected");
}

TEST(FetchTaskLogs, KubectlGetsOneArgumentPerValueAndThePathOfTheTask) {
  struct Case {
    LogLocation where;
    int64_t id;
    std::vector<std::string> args;
  };
  // Blanks stay inside their argument, as no shell splits the list, and empty values are passed as
  // empty arguments, so the positions do not shift. The prefix is joined with a slash of its own:
  // "/with blank/" gives a double slash, an empty prefix a path starting at the root.
  const Case cases[] = {
      {.where = {.ns = "dev",
                 .deployment = "forgejo",
                 .container = "forgejo",
                 .logPrefix = "/data/gitea/actions_log",
                 .repo = "owner/name"},
       .id = 1326,
       .args = {"exec", "-n", "dev", "deployment/forgejo", "-c", "forgejo", "--", "cat",
                "/data/gitea/actions_log/owner/name/2e/1326.log.zst"}},
      {.where = {.ns = "n s",
                 .deployment = "my dep",
                 .container = "c t",
                 .logPrefix = "/with blank/",
                 .repo = "o w/n m"},
       .id = -5,
       .args = {"exec", "-n", "n s", "deployment/my dep", "-c", "c t", "--", "cat",
                "/with blank//o w/n m/-5/-5.log.zst"}},
      {.where = {.repo = "owner/name"},
       .id = 256,
       .args = {"exec", "-n", "", "deployment/", "-c", "", "--", "cat",
                "/owner/name/00/256.log.zst"}},
      {.where = {.ns = "dev",
                 .deployment = "forgejo",
                 .container = "forgejo",
                 .logPrefix = "/p",
                 .repo = "owner/name"},
       .id = -256,
       .args = {"exec", "-n", "dev", "deployment/forgejo", "-c", "forgejo", "--", "cat",
                "/p/owner/name/00/-256.log.zst"}},
  };
  for (const Case& c : cases) {
    FakeProcessRunner runner;
    runner.expect({"kubectl", c.args, std::nullopt, StderrMode::Inherit}, ranWith("x"));
    runner.expect(zstdCall("x"), ranWith("log"));
    Result<ChunkedBuffer> r = fetchTaskLogs(runner, c.where, c.id);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->str(), "log");
  }
}

TEST(FetchTaskLogs, KubectlsBytesGoToZstdWhoseOutputIsTheLogByteForByte) {
  struct Case {
    std::string compressed;
    std::string log;
  };
  // The lengths are given because both literals contain a NUL byte, at which the one-argument
  // constructor would stop: the log has 40 bytes, 20 of them before the NUL.
  const Case cases[] = {
      {.compressed = std::string("\x28\xb5\x2f\xfd\0\xff", 6),
       .log = std::string("line 1\r\n\xff\xfe not UTF-8\0 and no final break", 40)},
      // An empty file still goes through zstd, whose status decides.
      {.compressed = "", .log = ""},
      {.compressed = "z", .log = "one line\n"},
  };
  for (const Case& c : cases) {
    FakeProcessRunner runner;
    runner.expect(kubectlCall(kWhere, "/logs/owner/name/05/5.log.zst"), ranWith(c.compressed));
    runner.expect(zstdCall(c.compressed), ranWith(c.log, "zstd: a warning nobody sees\n"));
    Result<ChunkedBuffer> r = fetchTaskLogs(runner, kWhere, 5);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(r->str() == c.log);
  }
}

// Each step's failure comes back under its step's name, the cause passed on as the
// runner gave it, whatever it says.
TEST(FetchTaskLogs, FailuresNameTheirStepAndPassTheCauseOn) {
  const std::string path = "/logs/owner/name/05/5.log.zst";
  struct Case {
    std::string kubectlError = {};  // none: kubectl gives "c"
    std::string zstdError = {};
    std::string error;
  };
  const Case cases[] = {
      // zstd is neither looked up nor started after kubectl failed: no second call.
      {.kubectlError = R"(exec: "kubectl": permission denied)",
       .error = "kubectl exec cat " + path + R"(: exec: "kubectl": permission denied)"},
      {.zstdError = "exit status 1", .error = "zstd decompress: exit status 1"},
  };
  for (const Case& c : cases) {
    FakeProcessRunner runner;
    // An empty kubectlError selects the path where kubectl succeeds and zstd, fed with "c", is the
    // one to fail.
    if (!c.kubectlError.empty()) {
      runner.expect(kubectlCall(kWhere, path), Error{c.kubectlError});
    } else {
      runner.expect(kubectlCall(kWhere, path), ranWith("c"));
      runner.expect(zstdCall("c"), Error{c.zstdError});
    }
    Result<ChunkedBuffer> r = fetchTaskLogs(runner, kWhere, 5);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
}

// Task 5 uses up one scripted call and task 6 the other two, on the same runner. Anything carried
// over from the failed fetch would show as a wrong zstd input or a wrong result.
TEST(FetchTaskLogs, EachCallStartsAfreshAfterAFailedOne) {
  FakeProcessRunner runner;
  runner.expect(kubectlCall(kWhere, "/logs/owner/name/05/5.log.zst"), Error{"exit status 1"});
  runner.expect(kubectlCall(kWhere, "/logs/owner/name/06/6.log.zst"), ranWith("c"));
  runner.expect(zstdCall("c"), ranWith("six\n"));
  EXPECT_FALSE(fetchTaskLogs(runner, kWhere, 5).ok());
  Result<ChunkedBuffer> r = fetchTaskLogs(runner, kWhere, 6);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->str(), "six\n");
}

// The real runner with the stand-in kubectl first on PATH, then the real zstd.
class RealProgramsTest : public ::testing::Test {
 protected:
  // The copy must be named kubectl, as the runner looks programs up by name, and bin goes in front
  // of the old PATH so that it wins over an installed kubectl. The rest of PATH stays because the
  // real zstd is found there.
  void SetUp() override {
    const auto standIn = std::filesystem::path(TOLVAR_TEST_DATA_DIR).parent_path() / "e2e" /
                         "support" / "fake_kubectl";
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(standIn, dir / "bin/kubectl");
    const char* path = std::getenv("PATH");
    runner = newProcessRunner(dir / "bin" + ":" + (path ? path : ""));
  }

  // Puts raw bytes into the pod as task id's log file below where's prefix.
  void serve(int64_t id, std::string_view bytes) {
    writeFile(dir / "pod/logs/" + logFilePath("owner/name", id), bytes);
  }

  std::string compress(std::string_view bytes) {
    ChunkedBuffer in;
    in.append(bytes);
    Result<SubprocessOutput> r = runner->run({"zstd", {"-q", "-c", "-"}, &in, StderrMode::Collect});
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r->out.str() : "";
  }

  // Declared before root and argvLog because they build their values from it. Members are
  // destroyed in reverse order, so the directory outlasts the variables that point into it.
  TempDir dir;
  std::unique_ptr<ProcessRunner> runner;
  ScopedEnv root{"FAKE_KUBECTL_ROOT", dir / "pod"};
  ScopedEnv argvLog{"FAKE_KUBECTL_ARGV_LOG", dir / "argv.jsonl"};
  ScopedEnv noExit{"FAKE_KUBECTL_EXIT", std::nullopt};
  ScopedEnv noSignal{"FAKE_KUBECTL_SIGNAL", std::nullopt};
  ScopedEnv noHang{"FAKE_KUBECTL_HANG", std::nullopt};
};

TEST_F(RealProgramsTest, KubectlStandInReadsThePodFileOrFails) {
  const LogLocation where{.ns = "n s",
                          .deployment = "forgejo",
                          .container = "web",
                          .logPrefix = "/logs",
                          .repo = "owner/name"};
  const std::string log = std::string("line 1\r\n\xff\xfe not UTF-8\0 and no final break", 40);
  serve(1326, compress(log));
  Result<ChunkedBuffer> r = fetchTaskLogs(*runner, where, 1326);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r->str() == log);

  // Nothing was served for task 99, which belongs in bucket 63 as 99 is 0x63.
  r = fetchTaskLogs(*runner, where, 99);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "kubectl exec cat /logs/owner/name/63/99.log.zst: exit status 1");
  // One JSON array per call, both calls in order. The array form proves that the namespace with
  // its blank arrived as a single argument, which a plain command line would hide.
  EXPECT_EQ(readFile(dir / "argv.jsonl"),
            R"(["exec", "-n", "n s", "deployment/forgejo", "-c", "web", "--", "cat", )"
            R"("/logs/owner/name/2e/1326.log.zst"])"
            "\n"
            R"(["exec", "-n", "n s", "deployment/forgejo", "-c", "web", "--", "cat", )"
            R"("/logs/owner/name/63/99.log.zst"])"
            "\n");
}

TEST_F(RealProgramsTest, RealZstdRejectsWhatIsNotACompleteStream) {
  struct Case {
    std::string name;
    std::string pod;
    std::optional<std::string> log = {};  // none: "zstd decompress: exit status 1"
  };
  // Must compress to more than ten bytes, or the truncated case below would cut nothing off.
  const std::string big = std::string(100000, 'a') + "b";
  // An empty log is still a complete zstd frame and is accepted, while a file of zero bytes holds
  // no frame and fails. In the last case a good frame comes first, yet the caller gets the error
  // and not the "ok" line.
  const Case cases[] = {
      {.name = "valid", .pod = compress(big), .log = big},
      {.name = "empty log", .pod = compress(""), .log = ""},
      {.name = "not zstd", .pod = "plain text"},
      {.name = "empty file", .pod = ""},
      {.name = "truncated", .pod = compress(big).substr(0, 10)},
      {.name = "a frame, then garbage", .pod = compress("ok\n") + "garbage"},
  };
  for (const Case& c : cases) {
    serve(5, c.pod);
    Result<ChunkedBuffer> r = fetchTaskLogs(*runner, kWhere, 5);
    if (c.log) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
      EXPECT_TRUE(r->str() == *c.log) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message, "zstd decompress: exit status 1") << c.name;
    }
  }
}

}  // namespace
}  // namespace tolvar
