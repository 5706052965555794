// File-system functions over a small fixture directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "call_handler.h"
#include "support/test_support.h"

namespace {

TEST(FileSize, FilesDirectoriesAndMissingPaths) {
  ScratchDir dir;
  WriteFile(dir / "five.txt", "12345");
  WriteFile(dir / "empty.txt", "");
  const std::pair<std::string, int32_t> cases[] = {
      {dir / "five.txt", 5}, {dir / "empty.txt", 0}, {dir.path(), -1}, {dir / "missing", 0}};
  for (const auto& [path, size] : cases) {
    CallResult r = CallHandler(FnFILESIZE, {StrArg(path)});
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.top.iType, VT_INT);
    EXPECT_EQ(r.top.iValue, size) << path;
  }
  MessageCapture messages;
  EXPECT_EQ(CallHandler(FnFILESIZE, {IntArg(1)}).ok, 0);
  EXPECT_EQ(messages.Messages().size(), 1u);  // missing paths are no error
  EXPECT_TRUE(messages.Has("E255 - FILESIZE() arg must be string"));
}

// Regression: opening a named pipe for reading waits for a writer, so FILESIZE hung.
TEST(FileSize, NamedPipeDoesNotHang) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  CallResult r = CallHandler(FnFILESIZE, {StrArg(dir / "pipe")});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.top.iValue, 0);
}

}  // namespace
