#include "env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_env.h"

namespace tolvar {
namespace {

using testing::TempDir;
using testing::writeFile;

// Bytes that are not all alike, longer than one read, so a lost or repeated block shows.
std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

TEST(DiskFileReader, ReadsARegularFileWholeByteForByte) {
  const TempDir dir;
  const std::string cases[] = {
      "",
      std::string("logins:\n\0\xff\xfe not UTF-8\r\n", 24),
      patterned((64 << 10) * 3 + 17),
  };
  for (const std::string& bytes : cases) {
    writeFile(dir / "config.yml", bytes);
    const std::optional<std::string> got = newDiskFileReader()->read(dir / "config.yml");
    ASSERT_TRUE(got.has_value()) << bytes.size();
    EXPECT_TRUE(*got == bytes) << bytes.size();
  }
  // A link is followed to the file it names.
  std::filesystem::create_symlink(dir / "config.yml", dir / "link.yml");
  EXPECT_EQ(newDiskFileReader()->read(dir / "link.yml"), cases[2]);
}

TEST(DiskFileReader, GivesNothingForWhatIsNoReadableRegularFile) {
  const TempDir dir;
  std::filesystem::create_directories(dir / "a directory");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // nobody ever writes to it
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  const std::string paths[] = {
      dir / "missing", dir / "a directory", dir / "fifo", dir / "dangling", "/dev/null", "",
  };
  for (const std::string& path : paths)
    EXPECT_EQ(newDiskFileReader()->read(path), std::nullopt) << path;

  writeFile(dir / "secret", "token: x\n", 0);
  if (::geteuid() != 0) {  // root reads it all the same
    EXPECT_EQ(newDiskFileReader()->read(dir / "secret"), std::nullopt);
  }
}

}  // namespace
}  // namespace tolvar
