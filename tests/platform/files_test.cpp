/*
 * Exercises the platform file layer against real files in a scratch directory that each test makes
 * for itself: opening, reading, locking and deleting, attributes and times, wildcard search, and
 * named pipes. Failures are checked through IsOpen or a false result, with LastSystemError read
 * straight after the failed open. The search cases go through a helper that collects the names
 * into a set, so the order in which the directory yields them does not matter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/test_support.h"

TEST(Files, OpenModesAndExistence) {
  ScratchDir dir;
  std::string f = dir / "page.htm";
  EXPECT_FALSE(File::Open(f.c_str(), File::Mode::ReadExisting).IsOpen());
  EXPECT_FALSE(File::Open(f.c_str(), File::Mode::ReadWriteExisting).IsOpen());
  EXPECT_NE(LastSystemError(), 0);
  {
    File w = File::Open(f.c_str(), File::Mode::ReadWriteCreate);
    ASSERT_TRUE(w.IsOpen());
    EXPECT_TRUE(w.WriteAll("hello", 5));
    uint64_t end = 0;
    EXPECT_TRUE(w.SeekEnd(&end));
    // The end offset equals the five bytes just written, so SeekEnd doubles as a size check.
    EXPECT_EQ(end, 5u);
    EXPECT_TRUE(w.LockExclusive());
    w.Unlock();
  }
  EXPECT_TRUE(FileExists(f.c_str()));
  EXPECT_FALSE(FileExists(dir.path().c_str()));  // a directory is no file
  EXPECT_FALSE(File::Open(dir.path().c_str(), File::Mode::ReadExisting).IsOpen());
  File r = File::Open(f.c_str(), File::Mode::ReadExisting);
  // Zero-filled and longer than the text, so the five bytes read are followed by a NUL and can be
  // compared as a C string.
  char buf[8] = {};
  EXPECT_TRUE(r.ReadExact(buf, 5));
  EXPECT_STREQ(buf, "hello");
  EXPECT_FALSE(r.ReadExact(buf, 1));  // past the end
  EXPECT_FALSE(File::CreateNew(f.c_str()).IsOpen());  // must not exist yet

  // Creation never follows a planted symlink.
  std::string target = dir / "target";
  std::string link = dir / "link";
  // The link dangles: its target does not exist yet. An open that followed it would create the
  // target, which is why the target's absence is checked after both attempts.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(File::CreateNew(link.c_str()).IsOpen());
  EXPECT_FALSE(File::Open(link.c_str(), File::Mode::ReadWriteCreate).IsOpen());
  EXPECT_FALSE(PathExists(target));
  EXPECT_TRUE(DeleteFileAt(f.c_str()));
  EXPECT_FALSE(DeleteFileAt(f.c_str()));
}

TEST(Files, AttributesAndInfo) {
  ScratchDir dir;
  std::string f = dir / "a.txt";
  WriteFile(f, "12345");
  uint32_t attributes = 0;
  ASSERT_TRUE(GetFileAttributesOf(f.c_str(), &attributes));
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(GetFileAttributesOf(dir.path().c_str(), &attributes));
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(GetFileAttributesOf((dir / "none").c_str(), &attributes));
  if (geteuid() != 0) {  // root may write anything
    chmod(f.c_str(), 0444);
    ASSERT_TRUE(GetFileAttributesOf(f.c_str(), &attributes));
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_READONLY);
  }
  FileInfo info;
  ASSERT_TRUE(GetFileInfoOf(f.c_str(), &info));
  EXPECT_EQ(info.size, 5u);
  // Taken after the file was written, so the write time cannot lie ahead of it; the lower bound
  // allows a minute.
  int64_t now = CurrentFileTime();
  EXPECT_LE(info.lastWriteTime, now);
  EXPECT_GT(info.lastWriteTime, now - 60 * FILETIME_UNITS_PER_SECOND);
  ASSERT_TRUE(GetFileInfoOf(dir.path().c_str(), &info));
  EXPECT_TRUE(info.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static std::set<std::string> Search(const std::string& pattern) {
  std::set<std::string> names;
  DirectorySearch search;
  char name[256];
  if (!search.First(pattern.c_str(), name, sizeof name)) return names;
  // First has already delivered a name, so it is stored before Next is asked for another. The
  // limit of 100 names ends a search that keeps yielding new ones.
  do names.insert(name);
  while (search.Next(name, sizeof name) && names.size() < 100);
  return names;
}

TEST(Files, DirectorySearchWildcards) {
  ScratchDir dir;
  for (const char* n : {"a.txt", "b.txt", "ab.log", "README", "x.tx"}) WriteFile(dir / n, "");
  // A directory with a matching name, to show that a search returns directories as well as files.
  mkdir((dir / "sub.txt").c_str(), 0755);
  using Names = std::set<std::string>;
  // A final ".*" also matches a name without a dot: both "*.*" and "README.*" find README. "*.tx?"
  // leaves out x.tx, since nothing is left there for the "?".
  struct Case {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"*.txt", {"a.txt", "b.txt", "sub.txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"a*", {"a.txt", "ab.log"}},
      {"*.tx?", {"a.txt", "b.txt", "sub.txt"}},  // "?" is exactly one character
      {"README", {"README"}},
      {"readme", {}},  // names compare as the file system compares them
      {"*.*", {".", "..", "a.txt", "b.txt", "ab.log", "README", "x.tx", "sub.txt"}},
      {"README.*", {"README"}},
      {"*", {".", "..", "a.txt", "b.txt", "ab.log", "README", "x.tx", "sub.txt"}},
      {"nothing*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(dir / c.pattern), c.expected) << c.pattern;
  EXPECT_EQ(Search(dir / "missing/*"), Names{});

  DirectorySearch search;
  // Room for two characters and the closing NUL, so README comes back as "RE".
  char tiny[3];
  ASSERT_TRUE(search.First((dir / "README").c_str(), tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "RE");  // cut to the buffer
  EXPECT_FALSE(search.Next(tiny, sizeof tiny));
  search.Close();
  EXPECT_FALSE(search.IsOpen());
}

TEST(Files, NamedPipeIsRefusedWithoutWaitingForAWriter) {
  ScratchDir dir;
  std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(10);  // a blocking open would end the test here
  for (File::Mode mode : {File::Mode::ReadExisting, File::Mode::ReadWriteExisting,
                          File::Mode::ReadWriteCreate}) {
    EXPECT_FALSE(File::Open(fifo.c_str(), mode).IsOpen());
    // The refusal has to carry this error in all three modes, the read-only one included.
    EXPECT_EQ(LastSystemError(), ENXIO);
  }
  // Cancels the pending alarm, which would otherwise kill the process during a later test.
  alarm(0);
  // Existence and information keep seeing it.
  EXPECT_TRUE(FileExists(fifo.c_str()));
  FileInfo info;
  EXPECT_TRUE(GetFileInfoOf(fifo.c_str(), &info));
}
