#include "platform/files/file_system_posix.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"

namespace zantivo {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zantivo-text-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const char* name) { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

std::optional<std::string> ReadFileStart(const std::string& path,
                                         size_t max_bytes = 4096) {
  return PosixFileSystem().ReadTextStart(path, max_bytes, nullptr);
}

TEST_F(TextFileTest, ReadsTheStartOfARegularFile) {
  std::ofstream(Path("pkr.cfg"), std::ios::binary) << "caller.txt\r\nI\r\n60\r\n";
  EXPECT_EQ(ReadFileStart(Path("pkr.cfg")), "caller.txt\r\nI\r\n60\r\n");
  EXPECT_EQ(ReadFileStart(Path("pkr.cfg"), 5), "calle");
  std::ofstream(Path("empty"));
  EXPECT_EQ(ReadFileStart(Path("empty")), "");
}

TEST_F(TextFileTest, WhatIsNoRegularFileCannotBeRead) {
  // Each of these would hang or read for ever if it were opened as a file:
  // a FIFO that nobody writes, a device, a folder.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder"));
  for (const std::string& path :
       {Path("missing"), Path("fifo"), Path("folder"), std::string("/dev/null"),
        std::string("/dev/zero")}) {
    EXPECT_EQ(ReadFileStart(path), std::nullopt) << path;
  }
  // What failed is told as the sysop reads it, with the system's errno
  // where it gave one.
  Status status;
  EXPECT_FALSE(PosixFileSystem().ReadTextStart(Path("missing"), 10, &status));
  EXPECT_EQ(status.ToString(),
            "cannot read " + Path("missing") + ": No such file or directory");
  EXPECT_EQ(status.error(), ENOENT);
  EXPECT_FALSE(PosixFileSystem().ReadTextStart(Path("fifo"), 10, &status));
  EXPECT_EQ(status.ToString(),
            "cannot read " + Path("fifo") + ": not a regular file");
  EXPECT_EQ(status.error(), 0);
}

}  // namespace
}  // namespace zantivo
