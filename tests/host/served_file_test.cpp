// The one rule on which files a host may send or hand to the module, decided on the real
// file: side files of pages under every spelling and behind links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/served_file.h"
#include "support/test_support.h"

namespace {

using quivex::ServedFile;

// Builds a fresh tree for each test, with page names, side file names in mixed case, links and
// special files.
class ServedFileRule : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "root/sub");
    // The files have the same content, so only the name or the kind of a file can decide the
    // verdict.
    for (const char* name : {"page.htm", "page.ini", "PAGE.LOG", "page.Err", "0000ABCD-12.TMP",
                             ".page.ini.Ab12Cd", ".hidden.htm", "notes.ini.txt", ".ini",
                             "Quivex.lck", "QUIVEX.LCK", "other.lck"})
      WriteFile(dir_ / "root" + "/" + name, "SECRET");
    // A relative target is resolved from the link's own directory, so this is page.ini in the
    // root. The link's harmless name ends in .txt.
    fs::create_symlink("page.ini", dir_ / "root/inilink.txt");
    fs::create_symlink("inilink.txt", dir_ / "root/chain.htm");  // a link to a link
    fs::create_symlink("page.htm", dir_ / "root/pagelink.htm");
    // The link leads back to the root, so it can be repeated: dirlink/dirlink/inilink.txt ends at
    // page.ini.
    fs::create_directory_symlink(".", dir_ / "root/dirlink");
    // A link to itself never resolves; the system gives up with an error.
    fs::create_symlink("loop", dir_ / "root/loop");
    // A plain open of a pipe for reading waits for a writer, and there is none here, so a check
    // that opened it that way would hang the test.
    ASSERT_EQ(mkfifo((dir_ / "root/pipe.htm").c_str(), 0644), 0);
  }
  std::string Path(const std::string& rest) { return dir_ / "root" + "/" + rest; }

  ScratchDir dir_;
};

TEST_F(ServedFileRule, SideFilesAreRefusedUnderEverySpellingAndBehindLinks) {
  const struct {
    const char* path;
    ServedFile expected;
  } cases[] = {
      {"page.htm", ServedFile::Allowed},
      {"pagelink.htm", ServedFile::Allowed},
      {"dirlink/page.htm", ServedFile::Allowed},
      {".hidden.htm", ServedFile::Allowed},
      {"notes.ini.txt", ServedFile::Allowed},
      {"page.ini", ServedFile::SideFile},
      {"PAGE.LOG", ServedFile::SideFile},
      {"page.Err", ServedFile::SideFile},
      {"0000ABCD-12.TMP", ServedFile::SideFile},
      {".page.ini.Ab12Cd", ServedFile::SideFile},  // the copy written before a replace
      {".ini", ServedFile::SideFile},
      {"Quivex.lck", ServedFile::SideFile},  // where Windows INI writes take their locks
      {"QUIVEX.LCK", ServedFile::SideFile},
      {"other.lck", ServedFile::Allowed},
      {"page.ini/", ServedFile::SideFile},
      {"page.ini//", ServedFile::SideFile},
      {"sub/../page.ini", ServedFile::SideFile},
      {"./page.ini", ServedFile::SideFile},
      {"inilink.txt", ServedFile::SideFile},
      {"chain.htm", ServedFile::SideFile},
      {"dirlink/PAGE.LOG", ServedFile::SideFile},
      {"dirlink/dirlink/inilink.txt", ServedFile::SideFile},
      {"gone.ini", ServedFile::SideFile},  // the module would create it by that name
      {"gone.htm", ServedFile::Missing},
      {"page.ini/.", ServedFile::Missing},  // nothing can be opened by that path
      {"sub", ServedFile::NotRegular},
      {"pipe.htm", ServedFile::NotRegular},
      {"loop", ServedFile::NotRegular},
  };
  // Both functions get the same paths and must agree, since one only judges the file and the other
  // also opens it.
  for (const auto& c : cases) {
    const std::string path = Path(c.path);
    EXPECT_EQ(quivex::CheckServedFile(path.c_str()), c.expected) << c.path;
    // Neither a descriptor nor -1, so the checks below show that the call itself set the value.
    int fd = -2;
    EXPECT_EQ(quivex::OpenServedFile(path.c_str(), &fd), c.expected) << c.path;
    if (c.expected == ServedFile::Allowed) {
      ASSERT_GE(fd, 0) << c.path;
      char byte = 0;
      // Reading a byte proves that the descriptor is open for reading, beyond merely being a valid
      // number.
      EXPECT_EQ(read(fd, &byte, 1), 1) << c.path;
      // An allowed file's descriptor belongs to the caller, who has to close it.
      close(fd);
    } else {
      // On a refusal there is nothing to close.
      EXPECT_EQ(fd, -1) << c.path;
    }
  }
}

TEST_F(ServedFileRule, TheRealPathJudgedIsTheLinksTarget) {
  std::string real;
  EXPECT_EQ(quivex::CheckServedFile(Path("dirlink/pagelink.htm").c_str(), &real),
            ServedFile::Allowed);
  // Compared in canonical form, because the scratch directory may itself lie behind a link.
  EXPECT_EQ(real, std::filesystem::canonical(Path("page.htm")).string());
  // The path is filled in for a refused file too, and replaces what the string held from the call
  // before. Both links of the chain are followed: chain.htm to inilink.txt to page.ini.
  EXPECT_EQ(quivex::CheckServedFile(Path("chain.htm").c_str(), &real), ServedFile::SideFile);
  EXPECT_EQ(real, std::filesystem::canonical(Path("page.ini")).string());
}

}  // namespace
