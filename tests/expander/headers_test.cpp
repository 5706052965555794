// The cache headers of " ignorecache" and the header side file.
#include <gtest/gtest.h>

#include "expander/date_format.h"
#include "expander/header_list.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "support/test_support.h"

namespace {

// Checks the cache headers that AddCacheHeaders puts into a HeaderList and the side file that
// WriteHeaderSideFile makes from the list. The tests write that file into a ScratchDir and read
// entries back through Read, whose default text tells a missing key from an empty value. HttpDate
// turns a file time into the expected date text in UTC.
std::string HttpDate(int64_t fileTime) {
  char out[64];
  FormatDateTime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT",
                 MakeBrokenDownTime(FileTimeToUtc(fileTime)));
  return out;
}

std::string Read(const std::string& file, const char* section, const char* key) {
  char value[1200];
  IniReadString(section, key, "<absent>", value, sizeof value, file.c_str());
  return value;
}

TEST(HeadersTest, IgnoreCacheSetsLastModifiedNowAndExpiresADayAgo) {
  ScratchDir dir;
  HeaderList list;
  // The clock is read on both sides of the call because the dates carry whole seconds: if a second
  // ends in between, the header may match either reading.
  const int64_t before = CurrentFileTime();
  AddCacheHeaders(&list);
  const int64_t after = CurrentFileTime();
  ASSERT_EQ(list.iCount, 2);
  const std::string file = dir / "side.TMP";
  WriteHeaderSideFile(list, file.c_str());

  const int64_t day = 86400 * FILETIME_UNITS_PER_SECOND;
  std::string modified = Read(file, "SetHeader", "cA");
  std::string expires = Read(file, "SetHeader", "cB");
  EXPECT_TRUE(modified == "Last-Modified: " + HttpDate(before) ||
              modified == "Last-Modified: " + HttpDate(after)) << modified;
  EXPECT_TRUE(expires == "Expires: " + HttpDate(before - day) ||
              expires == "Expires: " + HttpDate(after - day)) << expires;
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
  // The key letter follows the position in the whole list, not in a section. The cache headers
  // hold cA and cB, so i = 0 becomes cC under AddHeader, i = 1 becomes cD under SetHeader, and i =
  // 5 takes the eighth place as cH.
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(AppendHeader(&list, "X-N" + std::to_string(i) + ":", "v", i % 2 == 0));
  EXPECT_FALSE(AppendHeader(&list, "X-Seventh:", "v", true));
  EXPECT_EQ(list.iCount, 8);
  const std::string file = dir / "side.TMP";
  WriteHeaderSideFile(list, file.c_str());
  EXPECT_EQ(Read(file, "AddHeader", "cC"), "X-N0: v");
  EXPECT_EQ(Read(file, "SetHeader", "cD"), "X-N1: v");
  EXPECT_EQ(Read(file, "SetHeader", "cH"), "X-N5: v");
  EXPECT_EQ(Read(file, "AddHeader", "cH"), "<absent>");
}

TEST(HeadersTest, NoSideFileWithoutHeaders) {
  ScratchDir dir;
  HeaderList list;
  const std::string file = dir / "side.TMP";
  WriteHeaderSideFile(list, file.c_str());
  EXPECT_FALSE(PathExists(file));
}

TEST(HeadersTest, SideFileNameHoldsTheContextAddressAndTheProcess) {
  char name[256];
  // The address 0xABC must come out padded to eight hexadecimal digits, right after the path
  // separator.
  MakeHeaderFileName(reinterpret_cast<void*>(uintptr_t(0xABC)), name, sizeof name);
  std::string text = name;
  EXPECT_NE(text.find(PATH_SEPARATOR_TEXT "00000ABC-"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 4), ".TMP");
}

}  // namespace
