// The extension on a fake control block: the header text, the added lines, and the
// diagnostic page when the expansion produced nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/exports.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

struct FakeConnection {
  std::string status;  // "" for the server's default
  std::string header, body;
  int headerCalls = 0;
};

class ExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    LoadSettings();
    CopyText(g_Settings.TempDir, dir.path());
    ecb.cbSize = sizeof ecb;
    ecb.dwVersion = QUIVEX_EXTENSION_VERSION;
    ecb.ConnID = &connection;
    ecb.lpszMethod = method.data();
    ecb.lpszQueryString = query.data();
    ecb.lpszPathInfo = pathInfo.data();
    ecb.lpszContentType = contentType.data();
    ecb.GetServerVariable = [](HCONN, LPSTR, LPVOID, LPDWORD size) -> BOOL {
      *size = 0;
      return 0;
    };
    ecb.WriteClient = [](HCONN c, void* data, DWORD* n, DWORD) -> BOOL {
      static_cast<FakeConnection*>(c)->body.append(static_cast<char*>(data), *n);
      return 1;
    };
    ecb.ServerSupportFunction = [](HCONN c, DWORD request, LPVOID status, LPDWORD,
                                   LPDWORD data) -> BOOL {
      EXPECT_EQ(request, HSE_REQ_SEND_RESPONSE_HEADER);
      auto* self = static_cast<FakeConnection*>(c);
      self->status = status ? static_cast<const char*>(status) : "";
      self->header = reinterpret_cast<char*>(data);
      ++self->headerCalls;
      return 1;
    };
  }

  void Run(const std::string& page) {
    translated = page;
    ecb.lpszPathTranslated = translated.data();
    EXPECT_EQ(HttpExtensionProc(&ecb), HSE_STATUS_SUCCESS);
  }

  ScratchDir dir;
  FakeConnection connection;
  EXTENSION_CONTROL_BLOCK ecb{};
  std::string method = "POST", query = "q=<i>", pathInfo = "/p.htm", contentType = "text/x";
  std::string translated;
};

TEST_F(ExtensionTest, AddedLinesStopAtTheFirstEmptyOne) {
  WriteFile(dir / "p.htm", "<!Quivex>page");
  char side[512];
  MakeHeaderFileName(&ecb, side, sizeof side);
  IniWriteString("AddHeader", "cA", "X-A: a", side);
  IniWriteString("AddHeader", "cB", "X-B: b", side);
  IniWriteString("AddHeader", "cD", "X-D: d", side);
  IniWriteString("SetHeader", "cC", "X-C: c", side);
  Run(dir / "p.htm");
  ASSERT_EQ(connection.headerCalls, 1);
  EXPECT_EQ(connection.status, "") << "the server's default status";
  EXPECT_EQ(connection.header, "Content-type: text/html\r\nContent-Length: " +
                                   std::to_string(connection.body.size()) +
                                   "\r\nX-A: a\r\nX-B: b\r\n\r\n");
  EXPECT_FALSE(connection.body.empty());
  EXPECT_FALSE(PathExists(side));
}

TEST_F(ExtensionTest, NoOutputGivesError300AndAnEscapedDiagnosticPage) {
  MessageCapture capture;
  std::string body = "a=<b>&c";
  ecb.cbTotalBytes = ecb.cbAvailable = DWORD(body.size());
  ecb.lpbData = reinterpret_cast<unsigned char*>(body.data());
  Run(dir / "missing.htm");
  EXPECT_TRUE(capture.Has("E300 - Script '" + (dir / "missing.htm") + "' generated no output"))
      << capture.All();
  const std::string& page = connection.body;
  EXPECT_EQ(page.rfind("<html><head><title>Quivex Error #300</title></head>"
                       "<h3>Script generated no output.</h3><hr><table border=1>"
                       "<tr><th>dwVersion<td>00010000<tr><th>lpszMethod<td>POST"
                       "<tr><th>lpszQueryString<td>q=&lt;i&gt;<tr><th>lpszPathInfo<td>/p.htm",
                       0),
            0u) << page;
  EXPECT_NE(page.find("<tr><th>cbTotalBytes<td>7<tr><th>cbAvailable<td>7"
                      "<tr><th>lpbData<td>a=&lt;b&gt;&amp;c<tr><th>lpszContentType<td>text/x"
                      "</table><hr>"),
            std::string::npos) << page;
  EXPECT_NE(page.find(">Quivex/2.17</a></body></html>"), std::string::npos);
  EXPECT_EQ(connection.header, "Content-type: text/html\r\nContent-Length: " +
                                   std::to_string(page.size()) + "\r\n\r\n");
  EXPECT_EQ(connection.status, "");
}

// Regression (Windows): a page named by its short 8.3 name ran without its own .ini and got
// side files of the short name; a download whose short name ends in .HTM ran. The extension
// judges and expands the long name.
TEST_F(ExtensionTest, AShortNameIsTakenForTheLongOne) {
  const std::string page = dir / "longpagename.html", download = dir / "download.htmx";
  WriteFile(page, "<!Quivex>tag=%SECRETTAG%");
  WriteFile(dir / "longpagename.ini", "[Tags]\r\n%SECRETTAG%=fromini\r\n");
  WriteFile(download, "<!Quivex execute>{WRITE 6*7}");
  const std::string shortPage = ShortPathOf(page), shortDownload = ShortPathOf(download);
  if (shortPage.empty() || shortDownload.empty()) GTEST_SKIP() << "no short names here";
  Run(shortPage);
  EXPECT_EQ(connection.status, "");
  EXPECT_NE(connection.body.find("tag=fromini"), std::string::npos) << connection.body;
  const std::string shortStem = shortPage.substr(0, shortPage.rfind('.'));
  for (const char* side : {".ini", ".log", ".err"})
    EXPECT_FALSE(PathExists(shortStem + side)) << shortStem << side;
  connection = FakeConnection{};
  Run(shortDownload);
  EXPECT_EQ(connection.status, "404 Not Found");
  EXPECT_EQ(connection.body.find("42"), std::string::npos) << connection.body;
  EXPECT_FALSE(PathExists(dir / "download.ini"));
}

// Regression: the extension expanded and ran whatever file it was pointed at, so a page's
// .log (visitors' stored User-Agent lines) ran as a script. Only pages run: by the same
// extension rule as the filter's, never a side file, and never through a link that leads
// to one; anything else is 404 and error 302. An extension is a whole entry of the list:
// tool.sh is no page for ".shtml".
TEST_F(ExtensionTest, OnlyPagesRun) {
  const std::string script = "{WRITE 6*7}";
  for (const char* name : {"counter.ini", "counter.log", "counter.err", "0000ABCD-1.TMP",
                           "Quivex.lck", "report.asp.htm", "notes.txt", "tool.sh", "page.htm",
                           "other.htm"})
    WriteFile(dir / name, "<!Quivex execute>" + script);
  ASSERT_EQ(symlink((dir / "counter.log").c_str(), (dir / "inilink.htm").c_str()), 0);
  ASSERT_EQ(symlink((dir / "other.htm").c_str(), (dir / "alias.htm").c_str()), 0);
  ASSERT_EQ(symlink((dir / "gone.htm").c_str(), (dir / "dangling.htm").c_str()), 0);
  struct Case {
    const char* name;
    bool runs;
  };
  const Case cases[] = {
      {"counter.ini", false}, {"counter.log", false}, {"counter.err", false},
      {"0000ABCD-1.TMP", false}, {"Quivex.lck", false}, {"report.asp.htm", false},
      {"notes.txt", false}, {"tool.sh", false}, {"inilink.htm", false},
      {"dangling.htm", false}, {"page.htm", true}, {"alias.htm", true},
  };
  g_Settings.ExpandableExtensions.fill('\0');
  CopyText(g_Settings.ExpandableExtensions, ".htm,.shtml,.ini,.log,.err,.TMP,.lck");  // even so
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection = FakeConnection{};
    MessageCapture capture;
    Run(dir / c.name);
    EXPECT_EQ(connection.body.find("42") != std::string::npos, c.runs) << connection.body;
    if (c.runs) {
      EXPECT_EQ(connection.status, "");
      continue;
    }
    EXPECT_EQ(connection.status, "404 Not Found");
    EXPECT_NE(connection.body.find("<title>Quivex Error #302</title>"), std::string::npos);
    EXPECT_EQ(connection.body.find(dir.path()), std::string::npos) << "no path for the visitor";
    EXPECT_TRUE(capture.Has("E302 - '" + (dir / c.name) + "' is not a page - not run by the "
                            "extension")) << capture.All();
  }
}

}  // namespace
