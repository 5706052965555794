// The extension on a fake control block: the header text, the added lines, the 404 of a
// missing page, and the diagnostic page when a page that is there produced nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/failure_page.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

struct FakeConnection {
  std::string status;  // "" for the server's default
  std::string header, body;
  int headerCalls = 0;
  std::map<std::string, std::string> variables;  // what GetServerVariable knows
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
    // As the hosts answer: unknown gives size 0, too small the size it needs.
    ecb.GetServerVariable = [](HCONN c, LPSTR name, LPVOID buffer, LPDWORD size) -> BOOL {
      const auto& variables = static_cast<FakeConnection*>(c)->variables;
      auto found = variables.find(name);
      if (found == variables.end()) {
        *size = 0;
        return 0;
      }
      const DWORD needed = DWORD(found->second.size() + 1);
      const bool fits = *size >= needed;
      if (fits) std::memcpy(buffer, found->second.c_str(), needed);
      *size = needed;
      return fits;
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

  // The header side files in TempDir.
  std::vector<std::string> TempDirSideFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().extension() == ".TMP") names.push_back(entry.path().string());
    return names;
  }

  void Run(const std::string& page) {
    // The control block stores a raw char pointer, so the path is kept in a member that outlives
    // the call.
    translated = page;
    ecb.lpszPathTranslated = translated.data();
    EXPECT_EQ(HttpExtensionProc(&ecb), HSE_STATUS_SUCCESS);
  }

  ScratchDir dir;
  FakeConnection connection;
  EXTENSION_CONTROL_BLOCK ecb{};
  // SetUp takes data() pointers to these strings, so a test that assigns a new one must set the
  // control block's pointer again. The query holds markup so that the diagnostic page's escaping
  // shows.
  std::string method = "POST", query = "q=<i>", pathInfo = "/p.htm", contentType = "text/x";
  std::string translated;
};

TEST_F(ExtensionTest, AddedLinesStopAtTheFirstEmptyOne) {
  // AddHeader gets cA, cB and cD; cC is the SetHeader entry, which the extension ignores.
  WriteFile(dir / "p.htm", "<!Quivex execute>page{ADDHEADER 'X-A:', 'a'}{ADDHEADER 'X-B:', 'b'}"
                           "{SETHEADER 'X-C:', 'c'}{ADDHEADER 'X-D:', 'd'}");
  Run(dir / "p.htm");
  ASSERT_EQ(connection.headerCalls, 1);
  EXPECT_EQ(connection.status, "") << "the server's default status";
  EXPECT_EQ(connection.header, "Content-type: text/html\r\nContent-Length: " +
                                   std::to_string(connection.body.size()) +
                                   "\r\nX-A: a\r\nX-B: b\r\n\r\n");
  EXPECT_EQ(connection.body, std::string(17, ' ') + "page");  // the control tag blanked
  EXPECT_TRUE(TempDirSideFiles().empty()) << "the side file is deleted outside debug mode";
}

// Regression: the side file was named after the control block's address, and one left
// behind (in debug mode, or by a request that ended before its headers went out) was
// applied to a later request whose control block had the same address: another visitor's
// Set-Cookie. A request reads only the side file its own expansion named.
TEST_F(ExtensionTest, ARequestGetsOnlyTheHeadersItsOwnScriptAsked) {
  MessageCapture capture;  // debug mode: side files are kept
  WriteFile(dir / "setc.htm", "<!Quivex execute>{ADDHEADER 'Set-Cookie:', 'session=FIRST'}c");
  WriteFile(dir / "plain.htm", "<!Quivex execute>plain");
  Run(dir / "setc.htm");
  EXPECT_NE(connection.header.find("Set-Cookie: session=FIRST\r\n"), std::string::npos);
  ASSERT_EQ(TempDirSideFiles().size(), 1u) << "kept for inspection in debug mode";
  for (int i = 0; i < 3; ++i) {
    connection = FakeConnection{};
    Run(dir / "plain.htm");  // the same control block, at the same address
    EXPECT_EQ(connection.body, std::string(17, ' ') + "plain");
    EXPECT_EQ(connection.header.find("Set-Cookie"), std::string::npos) << connection.header;
  }
}

// Regression: a missing page was answered with the diagnostic page and the server's
// default status (200), and that page showed the site's full path on disk to anyone. A
// missing page without a fallback is now 404 with the module's fixed text, which holds
// neither a path nor anything of the request; a fallback page is still expanded instead.
TEST_F(ExtensionTest, MissingPageIsNotFoundWithAFixedText) {
  connection.variables["REMOTE_ADDR"] = "127.0.0.1";  // not even a local visitor sees more
  query = "secret=<token>";
  ecb.lpszQueryString = query.data();
  struct Case {
    const char* name;
    const char* fallback;  // D404Reply, written beside the page; "" for none
    const char* status;
  };
  const Case cases[] = {
      {"no fallback", "", "404 Not Found"},
      {"D404Reply", "sorry.htm", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto variables = connection.variables;
    connection = FakeConnection{};
    connection.variables = variables;
    CopyText(g_Settings.D404Reply, c.fallback);
    if (*c.fallback) WriteFile(dir / c.fallback, "<!Quivex>fallback for %REMOTE_ADDR%");
    MessageCapture capture;
    Run(dir / "no-such-page-4711.htm");
    EXPECT_EQ(connection.status, c.status);
    EXPECT_EQ(connection.header, "Content-type: text/html\r\nContent-Length: " +
                                     std::to_string(connection.body.size()) + "\r\n\r\n");
    EXPECT_FALSE(capture.HasId("E300")) << capture.All();
    if (*c.fallback) {
      EXPECT_NE(connection.body.find("fallback for 127.0.0.1"), std::string::npos)
          << connection.body;
      continue;
    }
    EXPECT_EQ(connection.body, FailurePageText(202));
    EXPECT_NE(connection.body.find("<title>Quivex Error #202</title>"), std::string::npos);
    EXPECT_EQ(connection.body.find(dir.path()), std::string::npos) << connection.body;
    EXPECT_EQ(connection.body.find("secret"), std::string::npos) << connection.body;
  }
  CopyText(g_Settings.D404Reply, "");
}

// A page that is there but gave no output: its path, 257 characters long, fits no page
// buffer, so nothing is expanded (and Windows, whose paths end at 259 characters, still
// finds it). Two directory levels below the scratch directory; "" when this system cannot
// make it.
std::string MakeOverlongPage(const ScratchDir& dir) {
  constexpr size_t kLength = PATH_SIZE + 1;
  const std::string parent = dir / std::string(100, 'd');
  const size_t fixed = parent.size() + 1 + 4;  // the separator and ".htm"
  if (fixed >= kLength) return "";
  std::error_code ec;
  std::filesystem::create_directory(parent, ec);
  const std::string page =
      parent + PATH_SEPARATOR_TEXT + std::string(kLength - fixed, 'p') + ".htm";
  WriteFile(page, "<!Quivex>%REMOTE_ADDR%");
  return PathExists(page) ? page : "";
}

// The diagnostic page is for the one who runs the server: it shows the request's values
// whole only to a visitor on this machine. Anyone else, and anyone who came through a
// proxy (which makes every visitor's address the proxy's), gets the page without the
// page's path on disk, the query string and the posted body. Either way it is status 500,
// reports error 300 and escapes what it shows.
TEST_F(ExtensionTest, DiagnosticPageShowsTheRequestWholeOnlyToALocalVisitor) {
  const std::string page = MakeOverlongPage(dir);
  if (page.empty()) GTEST_SKIP() << "this system makes no path of 256 characters or more";
  ASSERT_GE(page.size(), PATH_SIZE);
  std::string body = "a=<b>&c";
  struct Case {
    const char* remoteAddr;  // nullptr: the host knows none
    const char* proxyHeader;  // a header a forwarding proxy adds, or nullptr
    bool whole;
  };
  const Case cases[] = {
      {"127.0.0.1", nullptr, true},
      {"127.45.6.7", nullptr, true},
      {"::1", nullptr, true},
      {"::ffff:127.0.0.1", nullptr, true},
      {"::FFFF:127.0.0.1", nullptr, true},
      {"127.0.0.1", "HTTP_X_FORWARDED_FOR", false},
      {"127.0.0.1", "HTTP_FORWARDED", false},
      {"127.0.0.1", "HTTP_X_REAL_IP", false},
      {"192.0.2.7", nullptr, false},
      {"10.0.0.1", nullptr, false},
      {"::ffff:192.0.2.7", nullptr, false},
      {"::2", nullptr, false},
      {"1127.0.0.1", nullptr, false},
      {"127.0.0.1.9", nullptr, false},
      {"127.0.0", nullptr, false},
      {"127.0.0.256", nullptr, false},
      {"127.00.0.1", nullptr, false},
      {"127.0.0.1 ", nullptr, false},
      {"", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.remoteAddr ? c.remoteAddr : "(none)") + " " +
                 (c.proxyHeader ? c.proxyHeader : ""));
    connection = FakeConnection{};
    if (c.remoteAddr) connection.variables["REMOTE_ADDR"] = c.remoteAddr;
    // A long value too: the header is there even when its value needs more room.
    if (c.proxyHeader) connection.variables[c.proxyHeader] = std::string(300, '9');
    ecb.cbTotalBytes = ecb.cbAvailable = DWORD(body.size());
    ecb.lpbData = reinterpret_cast<unsigned char*>(body.data());
    MessageCapture capture;
    Run(page);
    EXPECT_TRUE(capture.Has("E300 - Script '" + page + "' generated no output")) << capture.All();
    EXPECT_EQ(connection.status, "500 Internal Server Error");
    const std::string& shown = connection.body;
    EXPECT_EQ(connection.header, "Content-type: text/html\r\nContent-Length: " +
                                     std::to_string(shown.size()) + "\r\n\r\n");
    const std::string query = c.whole ? "q=&lt;i&gt;" : "(shown only to a local visitor)";
    const std::string translated = c.whole ? page : "(shown only to a local visitor)";
    const std::string data = c.whole ? "a=&lt;b&gt;&amp;c" : "(shown only to a local visitor)";
    EXPECT_EQ(shown.rfind("<html><head><title>Quivex Error #300</title></head>"
                          "<h3>Script generated no output.</h3><hr><table border=1>"
                          "<tr><th>dwVersion<td>00010000<tr><th>lpszMethod<td>POST"
                          "<tr><th>lpszQueryString<td>" + query +
                          "<tr><th>lpszPathInfo<td>/p.htm<tr><th>lpszPathTranslated<td>" +
                          translated + "<tr><th>cbTotalBytes<td>7<tr><th>cbAvailable<td>7"
                          "<tr><th>lpbData<td>" + data +
                          "<tr><th>lpszContentType<td>text/x</table><hr>", 0),
              0u) << shown;
    EXPECT_NE(shown.find(">Quivex/2.17</a></body></html>"), std::string::npos);
    if (!c.whole) {
      EXPECT_EQ(shown.find(dir.path()), std::string::npos) << "no path for the visitor";
    }
  }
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
