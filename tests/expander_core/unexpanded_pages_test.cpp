// The memory of pages left alone: a version is known only exactly as it was remembered,
// under the same ExpandByDefault, and only a settled version with a file index is kept.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "expander/unexpanded_pages.h"

namespace {

FileVersion SettledVersion(uint64_t inode) {
  FileVersion v;
  v.identity.device = 0x801;
  v.identity.inode = inode;
  v.identity.size = 6144;
  v.identity.mtimeNs = 1700000000123456789;
  v.identity.ctimeNs = 1700000000223456789;
  v.mode = 0100644;
  v.settled = true;
  return v;
}

TEST(UnexpandedPages, RememberedVersionIsKnownUnderItsOwnSetting) {
  FileVersion v = SettledVersion(1001);
  EXPECT_FALSE(IsKnownUnexpanded(v, 0));
  RememberUnexpanded(v, 0);
  EXPECT_TRUE(IsKnownUnexpanded(v, 0));
  EXPECT_FALSE(IsKnownUnexpanded(v, 1));  // the decision was made with ExpandByDefault 0
}

// Any change of the file makes another version: each is unknown.
TEST(UnexpandedPages, EveryChangeOfTheFileIsAnotherVersion) {
  const FileVersion base = SettledVersion(2002);
  RememberUnexpanded(base, 0);
  ASSERT_TRUE(IsKnownUnexpanded(base, 0));
  const std::vector<std::pair<const char*, std::function<void(FileVersion&)>>> changes = {
      {"another file", [](FileVersion& v) { v.identity.inode += 1; }},
      {"another device", [](FileVersion& v) { v.identity.device += 1; }},
      {"resized", [](FileVersion& v) { v.identity.size += 1; }},
      {"written", [](FileVersion& v) { v.identity.mtimeNs += 1; }},
      {"changed (same mtime)", [](FileVersion& v) { v.identity.ctimeNs += 1; }},
      {"made read-only", [](FileVersion& v) { v.mode = 0100444; }},
  };
  for (const auto& [what, change] : changes) {
    FileVersion v = base;
    change(v);
    EXPECT_FALSE(IsKnownUnexpanded(v, 0)) << what;
  }
}

TEST(UnexpandedPages, UnsettledVersionIsNotRemembered) {
  FileVersion v = SettledVersion(3003);
  v.settled = false;  // changed within the last two seconds
  RememberUnexpanded(v, 0);
  EXPECT_FALSE(IsKnownUnexpanded(v, 0));
}

TEST(UnexpandedPages, VersionWithoutFileIndexIsNeverRemembered) {
  FileVersion v = SettledVersion(0);
  v.identity.device = 0;  // as a Windows path's identity: times and size only
  RememberUnexpanded(v, 0);
  EXPECT_FALSE(IsKnownUnexpanded(v, 0));
}

}  // namespace
