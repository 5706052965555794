// A page's side files (its .ini with the counters, its .log with every visitor's address,
// browser and cookie, its .err, the header side files and the copies written before a
// replace, the lock file of the Windows INI writes) asked for under every spelling and
// behind links, through the filter and the extension: none is sent and none is handed to
// the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostile/hostile_fixture.h"

namespace {

class SideFiles : public HostileServer {
 protected:
  std::string Counter() {
    std::string ini = ReadFile(root() + "/counter.ini");
    size_t at = ini.find("iCnt=");
    return at == std::string::npos ? "" : ini.substr(at, ini.find('\n', at) - at);
  }
};

TEST_F(SideFiles, NoSpellingOrLinkReachesThem) {
  Start();
  namespace fs = std::filesystem;
  WriteFile(root() + "/page.htm", "<!Quivex nolog>page\n");
  // A counted, logged page with an unknown tag: it has all three side files.
  WriteFile(root() + "/counter.htm", "visit %CurrentCnt% %NoSuchTag%\n");
  RawResponse visit = Get(port(), "/counter.htm", "User-Agent: VisitorSecret\r\n"
                                                  "Cookie: session=VisitorSecret\r\n");
  ASSERT_EQ(visit.status, 200) << visit.bytes;
  ASSERT_NE(ReadFile(root() + "/counter.log").find("VisitorSecret"), std::string::npos);
  ASSERT_TRUE(PathExists(root() + "/counter.err"));
  WriteFile(root() + "/0000ABCD-1.TMP", "[AddHeader]\ncA=VisitorSecret\n");
  WriteFile(root() + "/.counter.ini.Ab12Cd", "[Access]\niCnt=1 VisitorSecret\n");
  // Where Windows INI writes take their locks; the rule is the same on every system.
  WriteFile(root() + "/Quivex.lck", "VisitorSecret");
  fs::create_symlink("Quivex.lck", root() + "/locklink.htm");
  fs::create_directories(root() + "/sub");
  fs::create_symlink("counter.ini", root() + "/inilink.txt");
  fs::create_symlink("counter.log", root() + "/loglink.htm");  // a name the filter expands
  fs::create_directory_symlink(".", root() + "/sidedir");
  const std::string counter = Counter();
  ASSERT_EQ(counter, "iCnt=1");

  const char* spellings[] = {
      "/counter.log",        "/counter.log/",         "/counter.ini/",
      "/counter.err/",       "/counter.ini/.",        "/counter.ini//",
      "/counter.log/./",     "/sub/../counter.log/",  "/counter%2elog",
      "/counter.log%2f",     "/counter.ini%2F.",      "/inilink.txt",
      "/inilink.txt/",       "/loglink.htm",          "/sidedir/counter.log",
      "/sidedir/loglink.htm/", "/sidedir//inilink.txt", "/0000ABCD-1.TMP",
      "/.counter.ini.Ab12Cd", "/Quivex.lck",          "/QUIVEX.LCK",
      "/Quivex.lck/",        "/locklink.htm",
  };
  for (const char* prefix : {"", "/scripts/quivex"}) {
    for (const char* spelling : spellings) {
      const std::string target = prefix + std::string(spelling);
      RawResponse r = Get(port(), target);
      EXPECT_TRUE(r.status == 404 || r.status == 403) << target << "\n" << r.bytes;
      EXPECT_EQ(r.body.find("VisitorSecret"), std::string::npos) << target;
      EXPECT_EQ(r.body.find("iCnt"), std::string::npos) << target;
      // Run as a page, any of them would count a visit in counter.ini.
      EXPECT_EQ(Counter(), counter) << target << ": handed to the module";
      EXPECT_EQ(Get(port(), "/page.htm").status, 200) << "after " << target;
    }
  }
  // The pages themselves, and a link to a page, are still served both ways.
  fs::create_symlink("counter.htm", root() + "/pagelink.htm");
  for (const char* target : {"/counter.htm", "/sidedir/counter.htm", "/pagelink.htm",
                             "/scripts/quivex/counter.htm", "/scripts/quivex/pagelink.htm"})
    EXPECT_EQ(Get(port(), target).status, 200) << target;
}

}  // namespace
