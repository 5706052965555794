// The filter on a fake filter context: which URL maps expand, and how the send-raw-data
// notifications rewrite the header block and the body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/failure_page.h"
#include "expander/hand_over.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

struct FakeContext {
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<std::unique_ptr<char[]>> blocks;

  FakeContext() {
    pfc.cbSize = sizeof pfc;
    pfc.Revision = QUIVEX_FILTER_REVISION;
    pfc.ServerContext = this;
    pfc.GetServerVariable = [](HTTP_FILTER_CONTEXT*, LPSTR, LPVOID, LPDWORD size) -> BOOL {
      *size = 0;
      return 0;
    };
    pfc.AllocMem = [](HTTP_FILTER_CONTEXT* c, DWORD size, DWORD) -> void* {
      auto* self = static_cast<FakeContext*>(c->ServerContext);
      self->blocks.push_back(std::make_unique<char[]>(size + 1));
      return self->blocks.back().get();
    };
  }
};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    LoadSettings();
    CopyText(g_Settings.TempDir, dir.path());
    HTTP_FILTER_VERSION version{};
    ASSERT_TRUE(GetFilterVersion(&version));
    // URL map, send raw data, end of request, both ports, low order.
    EXPECT_EQ(version.dwFlags, 0x00021483u);
    EXPECT_STREQ(version.lpszFilterDesc, "Quivex/2.17 - Plumora Filter");
  }

  // Sends one raw-data notification through the filter; gives what goes out.
  std::string Send(const std::string& data, std::array<char, 16384>* buffer,
                   DWORD bufferSize = 16384) {
    std::copy(data.begin(), data.end(), buffer->begin());
    // bufferSize is only what the filter is told; the array behind it stays 16384 bytes, so a test
    // can announce a small buffer.
    HTTP_FILTER_RAW_DATA raw{buffer->data(), DWORD(data.size()), bufferSize, 0};
    EXPECT_EQ(HttpFilterProc(&context.pfc, SF_NOTIFY_SEND_RAW_DATA, &raw),
              SF_STATUS_REQ_NEXT_NOTIFICATION);
    // Read back from the structure and not from buffer, because the filter may point pvInData at
    // other memory and change the length.
    return {static_cast<const char*>(raw.pvInData), raw.cbInData};
  }

  // A new header side file name in TempDir, as an expansion makes one.
  std::string SideFile() {
    HeaderFileName name{};
    MakeHeaderFileName(name.data(), name.size());
    return name.data();
  }

  // Leaves text in the context as an expansion hands it over: the text, its NUL, the path
  // of its header side file ("" for none) and its NUL.
  void HandOver(const std::string& text, const std::string& sideFile = "") {
    handOver = text;
    handOver.push_back('\0');
    handOver += sideFile;
    context.pfc.pFilterContext = handOver.data();
  }

  void EndOfRequest() {
    EXPECT_EQ(HttpFilterProc(&context.pfc, SF_NOTIFY_END_OF_REQUEST, nullptr),
              SF_STATUS_REQ_NEXT_NOTIFICATION);
  }

  // True when the URL map of path leaves a text to substitute.
  bool Expands(const std::string& path) {
    std::array<char, 512> physical{};
    CopyText(physical.data(), physical.size(), path);
    // The map is given the capacity of the array and not the length of the path, because the
    // filter can write a different path back into it.
    HTTP_FILTER_URL_MAP map{"/", physical.data(), DWORD(physical.size())};
    context.pfc.pFilterContext = reinterpret_cast<void*>(1);  // stale: the map must reset it
    HttpFilterProc(&context.pfc, SF_NOTIFY_URL_MAP, &map);
    return context.pfc.pFilterContext != nullptr;
  }

  ScratchDir dir;
  FakeContext context;
  std::string text, handOver;
};

// The declared length is 99 whereas "hello" needs 5, so a length line that was not rewritten shows
// up at once.
const std::string kBlock =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 99\r\n\r\n";

TEST_F(FilterTest, ContentLengthLineLastComesOutWithOneClosingLine) {
  HandOver("hello");
  std::array<char, 16384> buffer;
  EXPECT_EQ(Send(kBlock, &buffer),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n");
}

TEST_F(FilterTest, AddedAndSetHeadersFromTheSideFile) {
  const std::string side = SideFile();
  HandOver("x", side);
  IniWriteString("SetHeader", "cA", "Content-Type: text/plain", side.c_str());
  IniWriteString("AddHeader", "cB", "X-One: 1", side.c_str());  // cA empty: falls to SetHeader
  IniWriteString("SetHeader", "cC", "Expires: never", side.c_str());
  std::array<char, 16384> buffer;
  // The server's block ends with a line that is not Content-Length: the added lines still
  // go before the one closing empty line.
  EXPECT_EQ(Send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Type: text/html\r\n\r\n",
                 &buffer),
            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Type: text/plain\r\nX-One: 1\r\n"
            "Expires: never\r\n\r\n");
  EXPECT_FALSE(PathExists(side)) << "the side file is deleted outside debug mode";
}

// Regression: a header was found by its name anywhere in a line, so a visitor's text
// echoed into a header value ("X-Echo: Content-Length: 0") became a second Content-Length
// line, and a SetHeader of "Type:" replaced the Content-Type line.
TEST_F(FilterTest, HeaderLinesAreKnownByTheNameThatStartsThem) {
  text = "hello";
  const std::string side = SideFile();
  struct Case {
    const char* section;
    const char* value;
    const char* expected;  // the block that goes out
  };
  const Case cases[] = {
      {"AddHeader", "X-Echo: Content-Length:%200",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n"
       "X-Echo: Content-Length:%200\r\n\r\n"},
      {"SetHeader", "Type: evil",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n"
       "Type: evil\r\n\r\n"},
      {"SetHeader", "content-type: text/plain",  // field names ignore case
       "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\nContent-Length: 5\r\n\r\n"},
      {"SetHeader", "HTTP/1.1 302 Found",  // never the status line
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n"
       "HTTP/1.1 302 Found\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    HandOver(text, side);
    IniWriteString(c.section, "cA", c.value, side.c_str());
    std::array<char, 16384> buffer;
    EXPECT_EQ(Send(kBlock, &buffer), c.expected);
  }
  HandOver(text);
  std::array<char, 16384> buffer;
  EXPECT_EQ(Send("HTTP/1.1 200 OK\r\nX-Note: see Content-Length: 99\r\ncontent-length: 99\r\n\r\n",
                 &buffer),
            "HTTP/1.1 200 OK\r\nX-Note: see Content-Length: 99\r\nContent-Length: 5\r\n\r\n");
}

// The error page of a failed expansion goes out with status 500 and without the headers
// that the page's script had asked for.
TEST_F(FilterTest, ErrorPageGoesOutWithStatus500) {
  const char* errorPage = FailurePageText(299);
  context.pfc.pFilterContext = const_cast<char*>(errorPage);
  EXPECT_STREQ(HandedOverHeaderFile(errorPage), "") << "an error page names no side file";
  std::array<char, 16384> buffer;
  EXPECT_EQ(Send(kBlock, &buffer), "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n"
                                   "Content-Length: " + std::to_string(std::strlen(errorPage)) +
                                   "\r\n\r\n");
  EXPECT_EQ(Send("disk bytes", &buffer), errorPage);
}

TEST_F(FilterTest, SideFileStaysInDebugMode) {
  MessageCapture capture;  // turns debug mode on
  const std::string side = SideFile();
  HandOver("x", side);
  IniWriteString("AddHeader", "cA", "X-A: a", side.c_str());
  std::array<char, 16384> buffer;
  EXPECT_NE(Send(kBlock, &buffer).find("X-A: a\r\n\r\n"), std::string::npos);
  EndOfRequest();
  EXPECT_TRUE(PathExists(side));
}

// A request can end before its header block goes out (the client went away, the server
// answered otherwise): the end-of-request notification removes the side file its hand-over
// names, wherever the body had got to, and only once.
TEST_F(FilterTest, EndOfRequestRemovesTheSideFileOfItsOwnHandOver) {
  struct Case {
    const char* what;
    size_t length;
    int sends;  // header block first, then body chunks
  };
  for (const Case& c : {Case{"nothing sent", 10, 0}, Case{"header sent", 10, 1},
                        Case{"part of the body sent", 20000, 2}}) {
    SCOPED_TRACE(c.what);
    const std::string side = SideFile();
    HandOver(std::string(c.length, 'b'), side);
    IniWriteString("AddHeader", "cA", "X-A: a", side.c_str());
    std::array<char, 16384> buffer;
    for (int i = 0; i < c.sends; ++i) Send(i == 0 ? kBlock : "disk bytes", &buffer);
    EXPECT_EQ(PathExists(side), c.sends == 0);
    WriteFile(side + ".other", "");  // a neighbour that is no business of this request
    EndOfRequest();
    EXPECT_FALSE(PathExists(side));
    EXPECT_TRUE(PathExists(side + ".other"));
    EXPECT_EQ(context.pfc.pFilterContext, nullptr);
    EndOfRequest();  // again, and with nothing handed over: nothing happens
  }
}

// Regression: the side file was named after the filter context's address (one per
// connection) and the process id. In debug mode, which keeps side files, or after a
// request that ended before its header block, a later visitor on a connection at the same
// address got the headers of an earlier one: another visitor's Set-Cookie.
TEST_F(FilterTest, AResponseGetsOnlyTheHeadersOfItsOwnRequest) {
  const std::string root = dir.path();
  WriteFile(root + "/setc.htm", "<!Quivex execute>{ADDHEADER 'Set-Cookie:', 'session=FIRST'}c");
  WriteFile(root + "/plain.htm", "<!Quivex execute>plain");
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug mode" : "normal");
    std::unique_ptr<MessageCapture> capture;
    if (debug) capture = std::make_unique<MessageCapture>();  // turns debug mode on
    ASSERT_TRUE(Expands(root + "/setc.htm"));
    const std::string side = HandedOverHeaderFile(context.pfc.pFilterContext);
    ASSERT_TRUE(PathExists(side));
    EndOfRequest();  // the client went away before the header block
    EXPECT_EQ(PathExists(side), debug);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(Expands(root + "/plain.htm"));
      std::array<char, 16384> buffer;
      const std::string block = Send(kBlock, &buffer);
      EXPECT_EQ(block.find("Set-Cookie"), std::string::npos) << block;
      EndOfRequest();
    }
    std::remove(side.c_str());
  }
}

TEST_F(FilterTest, AtMostThirtyTwoLinesAndLinesCutWithTheirLineEnd) {
  const std::string side = SideFile();
  HandOver("x", side);
  std::string block = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 40; ++i) block += "X-" + std::to_string(i) + ": v\r\n";
  block += "\r\n";
  IniWriteString("AddHeader", "cA", ("X-Long: " + std::string(600, 'l')).c_str(), side.c_str());
  std::array<char, 16384> buffer;
  std::string out = Send(block, &buffer);
  EXPECT_NE(out.find("X-30: v\r\n\r\n"), std::string::npos) << "32 lines: status and X-0..X-30";
  EXPECT_EQ(out.find("X-31"), std::string::npos);
  EXPECT_EQ(out.find("X-Long"), std::string::npos) << "no room for an added line";

  HandOver("x", side);
  IniWriteString("AddHeader", "cA", ("X-Long: " + std::string(600, 'l')).c_str(), side.c_str());
  out = Send(kBlock, &buffer);
  size_t at = out.find("X-Long: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at), "X-Long: " + std::string(255 - 2 - 8, 'l') + "\r\n\r\n");
}

TEST_F(FilterTest, BlockThatDoesNotFitTheBufferIsLeftAlone) {
  HandOver(std::string(100, 't'));
  std::array<char, 16384> buffer;
  const std::string block = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n";
  EXPECT_EQ(Send(block, &buffer, DWORD(block.size())), block);
}

TEST_F(FilterTest, BodyGoesOutInChunksOf8192) {
  struct Case { size_t length; std::vector<size_t> chunks; };
  for (const Case& c : {Case{0, {0}}, Case{8192, {8192}}, Case{8193, {8192, 1}},
                        Case{20000, {8192, 8192, 3616}}}) {
    text = std::string(c.length, 'b');
    HandOver(text);
    std::array<char, 16384> buffer;
    std::string sent;
    for (size_t expected : c.chunks) {
      ASSERT_NE(context.pfc.pFilterContext, nullptr) << c.length;
      std::string chunk = Send("disk bytes", &buffer);
      EXPECT_EQ(chunk.size(), expected) << c.length;
      sent += chunk;
    }
    EXPECT_EQ(context.pfc.pFilterContext, nullptr) << c.length;
    EXPECT_EQ(sent, text);
    EXPECT_EQ(Send("more disk bytes", &buffer), "more disk bytes") << "then passed through";
  }
}

// Regression: a body chunk holding the text "HTTP/1." was taken for a header block.
TEST_F(FilterTest, BodyChunkMentioningHttpIsStillBody) {
  HandOver("expanded");
  std::array<char, 16384> buffer;
  EXPECT_EQ(Send("<p>Served over HTTP/1.1</p>", &buffer), "expanded");
}

TEST_F(FilterTest, UrlMapDecidesWhichPagesExpand) {
  std::string root = dir.path();
  for (const char* name : {"index.htm", "Default.htm", "PROG.EXE", "A.DLL.HTM", "page.txt",
                           "noext", "private/x.htm", "other/private/y.htm"}) {
    std::string path = root + "/" + name;
    std::string parent = path.substr(0, path.rfind('/'));
    std::system(("mkdir -p '" + parent + "'").c_str());
    // Each file gets the same page marker, so the differing results below come from the paths and
    // settings and not from the contents.
    WriteFile(path, "<!Quivex>page");
  }
  EXPECT_TRUE(Expands(root + "/index.htm"));
  EXPECT_FALSE(Expands(root + "/PROG.EXE"));
  EXPECT_FALSE(Expands(root + "/A.DLL.HTM")) << "inner extension .DLL";
  EXPECT_FALSE(Expands(root + "/page.txt"));
  EXPECT_FALSE(Expands(root + "/noext"));
  EXPECT_FALSE(Expands("index.htm")) << "no directory separator";
  WriteFile(root + "/counter.ini", "[LastAccess]\ncBrowser={FILE '/etc/passwd'}\n");
  // The link has a page's extension, but its target is a counter's .ini file, and the target
  // decides.
  ASSERT_EQ(symlink((root + "/counter.ini").c_str(), (root + "/inilink.htm").c_str()), 0);
  EXPECT_FALSE(Expands(root + "/inilink.htm")) << "a link to a side file is no page";

  // Entries are in upper case and match the path whatever its case and at any depth. The match is
  // the second entry, so the filter must look past the first. Setting the count back to 0 switches
  // the check off even though the entries remain.
  g_Settings.iSkipDirectories = 2;
  CopyText(g_Settings.SkipDirectories[0], "/NOWHERE/");
  CopyText(g_Settings.SkipDirectories[1], "/PRIVATE/");
  EXPECT_FALSE(Expands(root + "/private/x.htm"));
  EXPECT_FALSE(Expands(root + "/other/private/y.htm"));
  EXPECT_TRUE(Expands(root + "/index.htm"));
  g_Settings.iSkipDirectories = 0;

  // The two switches are independent: one governs the default page, here Default.htm, the other
  // governs the remaining pages. Each is turned off in turn to show that the other kind still
  // expands.
  g_Settings.ExpandDefaultPages = 0;
  EXPECT_FALSE(Expands(root + "/Default.htm"));
  EXPECT_TRUE(Expands(root + "/index.htm"));
  g_Settings.ExpandDefaultPages = 1;
  g_Settings.ExpandOtherPages = 0;
  EXPECT_TRUE(Expands(root + "/Default.htm"));
  EXPECT_FALSE(Expands(root + "/index.htm"));
}

// Regression: an extension was looked up as a substring of ExpandableExtensions, so a
// download tool.sh (".sh" inside ".shtml"), and so a.h, a.s, a.ht, a.st and a.sht, were
// expanded and got side files; an inner extension ".as" was taken for ".asp". An extension
// is a whole entry, in the case of the system's file names: exact on POSIX, without case
// on Windows. The second list shows blanks around entries left aside.
TEST_F(FilterTest, ExtensionsMatchWholeEntriesInTheCaseOfFileNames) {
  struct Case {
    const char* list;  // null: the default lists
    const char* name;
    bool onPosix, onWindows;
  };
  const Case cases[] = {
      {nullptr, "page.htm", true, true},        {nullptr, "page.shtml", true, true},
      {nullptr, "page.stm", true, true},        {nullptr, "tool.sh", false, false},
      {nullptr, "a.h", false, false},           {nullptr, "a.s", false, false},
      {nullptr, "a.ht", false, false},          {nullptr, "a.st", false, false},
      {nullptr, "a.sht", false, false},         {nullptr, "a.htmx", false, false},
      {nullptr, "page.HTM", false, true},       {nullptr, "page.Html", false, true},
      {nullptr, "report.asp.htm", false, false}, {nullptr, "REPORT.ASP.HTM", false, false},
      {nullptr, "report.ASP.htm", true, false}, {nullptr, "a.as.htm", true, true},
      {nullptr, "a.dll.htm", false, false},     {nullptr, "a.dl.htm", true, true},
      {" .txt , .HTM", "notes.txt", true, true}, {" .txt , .HTM", "page.HTM", true, true},
      {" .txt , .HTM", "other.htm", false, true}, {" .txt , .HTM", "notes.tx", false, false},
      {" .txt , .HTM", "a.t", false, false},
  };
  const std::string defaults(ViewOf(g_Settings.ExpandableExtensions));
  for (const Case& c : cases) {
    const bool expected = FILE_NAMES_IGNORE_CASE ? c.onWindows : c.onPosix;
    SCOPED_TRACE(std::string(c.list ? c.list : "defaults") + ": " + c.name);
    ScratchDir here;
    g_Settings.ExpandableExtensions.fill('\0');
    CopyText(g_Settings.ExpandableExtensions, c.list ? c.list : defaults);
    const std::string page = here / c.name;
    WriteFile(page, "<!Quivex>page");
    EXPECT_EQ(Expands(page), expected);
    const std::string stem = page.substr(0, page.rfind('.'));
    EXPECT_EQ(PathExists(stem + ".ini"), expected) << "side files only for a page";
  }
}

// Regression (Windows): a page asked by its short 8.3 name was expanded without its own .ini
// and got side files of the short name, and a download whose short name ends in .HTM was
// expanded. The URL map judges and expands the long name, and has the server open it.
TEST_F(FilterTest, AShortNameIsTakenForTheLongOne) {
  const std::string page = dir / "longpagename.html", download = dir / "download.htmx";
  WriteFile(page, "<!Quivex>tag=%SECRETTAG%");
  WriteFile(dir / "longpagename.ini", "[Tags]\r\n%SECRETTAG%=fromini\r\n");
  WriteFile(download, "<!Quivex>%REMOTE_ADDR%");
  const std::string shortPage = ShortPathOf(page), shortDownload = ShortPathOf(download);
  if (shortPage.empty() || shortDownload.empty()) GTEST_SKIP() << "no short names here";
  std::array<char, 512> physical{};
  CopyText(physical.data(), physical.size(), shortPage);
  HTTP_FILTER_URL_MAP map{"/", physical.data(), DWORD(physical.size())};
  HttpFilterProc(&context.pfc, SF_NOTIFY_URL_MAP, &map);
  ASSERT_NE(context.pfc.pFilterContext, nullptr);
  EXPECT_NE(std::string(static_cast<const char*>(context.pfc.pFilterContext)).find("tag=fromini"),
            std::string::npos);
  EXPECT_TRUE(std::string(physical.data()).ends_with("\\longpagename.html")) << physical.data();
  const std::string shortStem = shortPage.substr(0, shortPage.rfind('.'));
  for (const char* side : {".ini", ".log", ".err"})
    EXPECT_FALSE(PathExists(shortStem + side)) << shortStem << side;
  EXPECT_FALSE(Expands(shortDownload)) << shortDownload;
  EXPECT_FALSE(PathExists(dir / "download.ini"));
}

// A page whose path is too long to expand must not go out as its source: it gets the error
// page. Other files of that length are left to the server.
TEST_F(FilterTest, PageWhosePathIsTooLongGetsTheErrorPageNotItsSource) {
  const std::string deep = dir.path() + "/" + std::string(200, 'd') + "/" + std::string(60, 'p');
  std::array<char, 512> physical{};
  for (const char* ext : {".htm", ".html"}) {
    CopyText(physical.data(), physical.size(), deep + ext);
    HTTP_FILTER_URL_MAP map{"/", physical.data(), DWORD(physical.size())};
    HttpFilterProc(&context.pfc, SF_NOTIFY_URL_MAP, &map);
    EXPECT_EQ(context.pfc.pFilterContext, FailurePageText(203)) << ext;
    EXPECT_EQ(std::string(physical.data()), deep + ext) << "the path itself is kept";
  }
  EXPECT_FALSE(Expands(deep + ".gif"));
  EXPECT_FALSE(Expands(deep + ".ini"));
}

// The paths are spelled with the system's own separator: on Windows the page is expanded
// by its full long form, which is what the server is given back.
TEST_F(FilterTest, UrlMapKeepsThePathsCaseAndCopiesTheFallbackBack) {
  WriteFile(dir / "Mixed.htm", "<!Quivex>mixed");
  std::array<char, 512> physical{};
  CopyText(physical.data(), physical.size(), dir / "Mixed.htm");
  HTTP_FILTER_URL_MAP map{"/Mixed.htm", physical.data(), DWORD(physical.size())};
  HttpFilterProc(&context.pfc, SF_NOTIFY_URL_MAP, &map);
  ASSERT_NE(context.pfc.pFilterContext, nullptr);
  EXPECT_STREQ(static_cast<const char*>(context.pfc.pFilterContext), "         mixed");
  EXPECT_EQ(std::string(physical.data()), dir / "Mixed.htm");

  CopyText(g_Settings.D404Reply, "notfound.htm");
  WriteFile(dir / "notfound.htm", "<!Quivex>fallback");
  CopyText(physical.data(), physical.size(), dir / "gone.htm");
  HttpFilterProc(&context.pfc, SF_NOTIFY_URL_MAP, &map);
  EXPECT_EQ(std::string(physical.data()), dir / "notfound.htm");
  ASSERT_NE(context.pfc.pFilterContext, nullptr);
  EXPECT_STREQ(static_cast<const char*>(context.pfc.pFilterContext), "         fallback");
}

}  // namespace
