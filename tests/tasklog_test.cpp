#include "ci_logs_tasklog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "subprocess.h"
#include "test_env.h"

namespace tolvar {
namespace {

using testing::readFile;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

TEST(LogFilePath, BucketIsTheTruncatedRemainderInHex) {
  struct Case {
    int64_t id;
    std::string path;
  };
  // The directory is id % 256 in hex with the sign of the id, padded to two characters. 1326 = 5 ×
  // 256 + 46 gives 2e; -300 leaves -44 and gives -2c. The smallest int64 is a multiple of 256, so
  // it lands in 00, and its magnitude does not fit into an int64, so negating the id would
  // overflow.
  const Case cases[] = {
      {0, "owner/name/00/0.log.zst"},
      {5, "owner/name/05/5.log.zst"},
      {15, "owner/name/0f/15.log.zst"},
      {16, "owner/name/10/16.log.zst"},
      {255, "owner/name/ff/255.log.zst"},
      {256, "owner/name/00/256.log.zst"},
      {257, "owner/name/01/257.log.zst"},
      {512, "owner/name/00/512.log.zst"},
      {1326, "owner/name/2e/1326.log.zst"},
      {-1, "owner/name/-1/-1.log.zst"},
      {-5, "owner/name/-5/-5.log.zst"},
      {-16, "owner/name/-10/-16.log.zst"},
      {-255, "owner/name/-ff/-255.log.zst"},
      {-256, "owner/name/00/-256.log.zst"},
      {-300, "owner/name/-2c/-300.log.zst"},
      {std::numeric_limits<int64_t>::max(), "owner/name/ff/9223372036854775807.log.zst"},
      {std::numeric_limits<int64_t>::min(), "owner/name/00/-9223372036854775808.log.zst"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(logFilePath("owner/name", c.id), c.path) << c.id;
  // The repository name is pasted in as it stands: an empty one leaves a leading slash, and blanks
  // are not escaped.
  EXPECT_EQ(logFilePath("", 5), "/05/5.log.zst");
  EXPECT_EQ(logFilePath("a b/c d", 5), "a b/c d/05/5.log.zst");
}

std::string compress(std::string_view bytes) {
  ChunkedBuffer in;
  in.append(bytes);
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns a string; after a failure the result is empty.
  Result<SubprocessOutput> r = runSubprocess({"zstd", {"-q", "-c", "-"}, &in, StderrMode::Collect});
  EXPECT_TRUE(r.ok()) << r.error().message;
  return r.ok() ? r->out.str() : "";
}

// The stand-in kubectl first on PATH, serving a pod tree, before the real zstd.
class FetchTaskLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto standIn = std::filesystem::path(TOLVAR_TEST_DATA_DIR).parent_path() / "e2e" /
                         "support" / "fake_kubectl";
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(standIn, dir / "bin/kubectl");
    const char* path = std::getenv("PATH");
    // Kept before PATH is changed, so that tests can build their own lists from it.
    originalPath = path ? path : "";
    pathEnv.emplace("PATH", dir / "bin" + ":" + originalPath);
  }

  // Puts a file into the pod under the default-looking prefix.
  void serve(int64_t id, std::string_view bytes) {
    // The first 11 characters are "owner/name/", already part of the directory. Task 5 therefore
    // ends up at pod/logs/owner/name/05/5.log.zst.
    writeFile(dir / "pod/logs/owner/name/" + logFilePath("owner/name", id).substr(11), bytes);
  }

  // Must stay the first member: the variables below are initialised from it, and they are restored
  // before the directory is removed.
  TempDir dir;
  std::string originalPath;
  std::optional<ScopedEnv> pathEnv;
  ScopedEnv root{"FAKE_KUBECTL_ROOT", dir / "pod"};
  ScopedEnv argvLog{"FAKE_KUBECTL_ARGV_LOG", dir / "argv.jsonl"};
  ScopedEnv noExit{"FAKE_KUBECTL_EXIT", std::nullopt};
  ScopedEnv noSignal{"FAKE_KUBECTL_SIGNAL", std::nullopt};
  LogLocation where{"ns", "forgejo", "web", "/logs", "owner/name"};
};

TEST_F(FetchTaskLogsTest, ReturnsTheLogByteForByte) {
  // Holds a carriage return, bytes that are invalid UTF-8 and a NUL; the explicit length of 40
  // keeps what follows the NUL.
  const std::string log = std::string("line 1\r\n\xff\xfe not UTF-8\0 and no final break", 40);
  serve(1326, compress(log));
  Result<ChunkedBuffer> r = fetchTaskLogs(where, 1326);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->str(), log);

  // An empty log still compresses to a valid frame, so it is a success with no bytes, unlike an
  // empty file, which zstd rejects.
  serve(7, compress(""));
  Result<ChunkedBuffer> empty = fetchTaskLogs(where, 7);
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_TRUE(empty->empty());
}

TEST_F(FetchTaskLogsTest, KubectlGetsOneArgumentPerValue) {
  struct Case {
    LogLocation where;
    int64_t id;
    std::string argv;
  };
  // Blanks must not split a value, and empty values must remain as arguments. The prefix is joined
  // with one more slash, so "/with blank/" yields a double slash and an empty prefix yields an
  // absolute path.
  const Case cases[] = {
      {{"dev", "forgejo", "forgejo", "/data/gitea/actions_log", "owner/name"},
       1326,
       R"(["exec", "-n", "dev", "deployment/forgejo", "-c", "forgejo", "--", "cat", )"
       R"("/data/gitea/actions_log/owner/name/2e/1326.log.zst"])"},
      {{"n s", "my dep", "c t", "/with blank/", "o w/n m"},
       -5,
       R"(["exec", "-n", "n s", "deployment/my dep", "-c", "c t", "--", "cat", )"
       R"("/with blank//o w/n m/-5/-5.log.zst"])"},
      {{"", "", "", "", "owner/name"},
       256,
       R"(["exec", "-n", "", "deployment/", "-c", "", "--", "cat", "/owner/name/00/256.log.zst"])"},
  };
  for (const Case& c : cases) {
    // Removed each time, so the file holds just the line of the call that follows.
    std::filesystem::remove(dir / "argv.jsonl");
    Result<ChunkedBuffer> r = fetchTaskLogs(c.where, c.id);  // no such file: fails
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(readFile(dir / "argv.jsonl"), c.argv + "\n");
  }
}

TEST_F(FetchTaskLogsTest, FailuresNameTheirStepAndCause) {
  const std::string kubectlError = "kubectl exec cat /logs/owner/name/05/5.log.zst: ";
  std::filesystem::create_directories(dir / "rel");
  // A second copy below the working directory, for the case where the search meets kubectl through
  // the relative entry "rel".
  std::filesystem::copy_file(dir / "bin/kubectl", dir / "rel/kubectl");
  struct Case {
    std::string name;
    std::string pod;  // bytes served for task 5; "-" for none
    const char* exitStatus;
    const char* signal;
    std::string path;  // "@" for the stand-in's bin, then the usual PATH
    std::string error;
  };
  const std::string standard = "@:" + originalPath;
  // The compress() calls run while this table is built, when PATH still leads to the real zstd;
  // the loop narrows PATH only later.
  const Case cases[] = {
      {"missing file", "-", nullptr, nullptr, standard, kubectlError + "exit status 1"},
      {"kubectl fails", compress("x"), "7", nullptr, standard, kubectlError + "exit status 7"},
      {"kubectl killed", compress("x"), nullptr, "KILL", standard, kubectlError + "signal: killed"},
      {"no kubectl", compress("x"), nullptr, nullptr, dir / "rel/nothing-here",
       kubectlError + R"(exec: "kubectl": executable file not found in $PATH)"},
      {"relative kubectl", compress("x"), nullptr, nullptr, "rel:" + originalPath,
       kubectlError +
           R"(exec: "kubectl": cannot run executable found relative to current directory)"},
      {"not zstd", "plain text", nullptr, nullptr, standard, "zstd decompress: exit status 1"},
      {"empty file", "", nullptr, nullptr, standard, "zstd decompress: exit status 1"},
      {"truncated", compress(std::string(100000, 'a') + "b").substr(0, 10), nullptr, nullptr,
       standard, "zstd decompress: exit status 1"},
      {"no zstd", compress("x"), nullptr, nullptr, "@",
       R"(zstd decompress: exec: "zstd": executable file not found in $PATH)"},
  };
  ScopedCwd cwd(dir.path());
  for (const Case& c : cases) {
    // Clears what the previous case served, so that "-" really means a missing file, while an
    // empty string serves a file of no bytes.
    std::filesystem::remove(dir / "pod/logs/owner/name/05/5.log.zst");
    if (c.pod != "-")
      serve(5, c.pod);
    std::string path = c.path;
    if (path.rfind('@', 0) == 0)
      path = dir / "bin" + path.substr(1);
    ScopedEnv pathValue("PATH", path);
    ScopedEnv exitStatus("FAKE_KUBECTL_EXIT",
                         c.exitStatus ? std::optional<std::string>(c.exitStatus) : std::nullopt);
    ScopedEnv signal("FAKE_KUBECTL_SIGNAL",
                     c.signal ? std::optional<std::string>(c.signal) : std::nullopt);
    Result<ChunkedBuffer> r = fetchTaskLogs(where, 5);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.error) << c.name;
  }
}

TEST_F(FetchTaskLogsTest, ZstdIsNotStartedAfterKubectlFails) {
  // Placed in bin, it is found before the real zstd. It leaves a marker named after its own path,
  // bin/zstd.ran, whenever it is started.
  writeFile(dir / "bin/zstd", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
  Result<ChunkedBuffer> r = fetchTaskLogs(where, 99);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "bin/zstd.ran"));
  // The counterpart: once kubectl succeeds the marker must appear, which proves that its absence
  // above meant something. The script never looks at its input, so the bytes need not be a zstd
  // frame.
  serve(99, "anything");
  r = fetchTaskLogs(where, 99);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "bin/zstd.ran"));
}

}  // namespace
}  // namespace tolvar
