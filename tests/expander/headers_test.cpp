// The cache headers of " ignorecache" and the header side file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/date_format.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/header_list.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

// The result has whole seconds only and is always 29 characters, such as "Sat, 07 Dec 1996
// 09:05:06 GMT", so 64 bytes hold it with its NUL.
std::string HttpDate(int64_t fileTime) {
  char out[64];
  FormatDateTime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT",
                 MakeBrokenDownTime(FileTimeToUtc(fileTime)));
  return out;
}

// The default "<absent>" tells a key or section that was never written from one written with an
// empty value.
std::string Read(const std::string& file, const char* section, const char* key) {
  char value[1200];
  IniReadString(section, key, "<absent>", value, sizeof value, file.c_str());
  return value;
}

TEST(HeadersTest, IgnoreCacheSetsLastModifiedNowAndExpiresADayAgo) {
  ScratchDir dir;
  HeaderList list;
  // AddCacheHeaders reads the clock itself, so its time lies between these two readings. The
  // second may turn over in between, which is why either reading's date is accepted below.
  const int64_t before = CurrentFileTime();
  AddCacheHeaders(&list);
  const int64_t after = CurrentFileTime();
  ASSERT_EQ(list.iCount, 2);
  const std::string file = dir / "side.TMP";
  WriteHeaderSideFile(list, file.c_str());

  const int64_t day = 86400 * FILETIME_UNITS_PER_SECOND;
  // A key is "c" and the letter of the entry's place in the list: A for the first, B for the
  // second.
  std::string modified = Read(file, "SetHeader", "cA");
  std::string expires = Read(file, "SetHeader", "cB");
  EXPECT_TRUE(modified == "Last-Modified: " + HttpDate(before) ||
              modified == "Last-Modified: " + HttpDate(after)) << modified;
  EXPECT_TRUE(expires == "Expires: " + HttpDate(before - day) ||
              expires == "Expires: " + HttpDate(after - day)) << expires;
  // Both cache headers replace a header of the same name, so nothing is added and no third entry
  // exists.
  EXPECT_EQ(Read(file, "AddHeader", "cA"), "<absent>");
  EXPECT_EQ(Read(file, "SetHeader", "cC"), "<absent>");
}

TEST(HeadersTest, HttpDatesUseEnglishNamesInUtc) {
  // 1996-12-07 09:05:06 UTC.
  EXPECT_EQ(HttpDate(FileTimeFromUnix(849949506, 0)), "Sat, 07 Dec 1996 09:05:06 GMT");
}

TEST(HeadersTest, AddedAndSetEntriesGoToTheirSectionsAndTheListHoldsEight) {
  ScratchDir dir;
  HeaderList list;
  AddCacheHeaders(&list);
  // The cache headers hold places A and B, so entry i gets letter C + i: i = 0 is added as cC, i =
  // 5 is set as cH.
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(AppendHeader(&list, "X-N" + std::to_string(i) + ":", "v", i % 2 == 0));
  EXPECT_FALSE(AppendHeader(&list, "X-Seventh:", "v", true));
  EXPECT_EQ(list.iCount, 8);
  const std::string file = dir / "side.TMP";
  WriteHeaderSideFile(list, file.c_str());
  EXPECT_EQ(Read(file, "AddHeader", "cC"), "X-N0: v");
  EXPECT_EQ(Read(file, "SetHeader", "cD"), "X-N1: v");
  EXPECT_EQ(Read(file, "SetHeader", "cH"), "X-N5: v");
  // Letters run on across both sections, so each letter appears in just one of them.
  EXPECT_EQ(Read(file, "AddHeader", "cH"), "<absent>");
}

TEST(HeadersTest, NoSideFileWithoutHeaders) {
  ScratchDir dir;
  HeaderList list;
  const std::string file = dir / "side.TMP";
  WriteHeaderSideFile(list, file.c_str());
  EXPECT_FALSE(PathExists(file));
}

// Regression: names were made from a context's address and the process id, and an address
// comes back with a later request. Every name is new: across threads, and with 64 bits from
// the system's random source, across processes that once had the same id.
TEST(HeadersTest, EverySideFileNameIsNew) {
  const std::string prefix = std::string(g_Settings.TempDir.data()) + PATH_SEPARATOR_TEXT;
  const std::string process = "-" + std::to_string(CurrentProcessId()) + "-";
  // Sized before the threads start: each thread fills its own element through a reference, so no
  // lock is needed, but the outer vector must not grow.
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& names : made)
    threads.emplace_back([&names] {
      for (int i = 0; i < 500; ++i) {
        HeaderFileName name{};
        MakeHeaderFileName(name.data(), name.size());
        names.push_back(name.data());
      }
    });
  // The names may be read only after every thread has ended.
  for (auto& t : threads) t.join();
  std::set<std::string> all, randomParts;
  for (const auto& names : made)
    for (const std::string& name : names) {
      ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
      // Checked before the cut below, which relies on the process part being found.
      ASSERT_NE(name.find(process), std::string::npos) << name;
      ASSERT_EQ(name.substr(name.size() - 4), ".TMP") << name;
      all.insert(name);
      randomParts.insert(name.substr(name.find(process) + process.size()));
    }
  // 4 threads of 500 names each; a repeated name would make the set smaller.
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(randomParts.size(), 2000u) << "the random part alone tells them apart";
}

}  // namespace
