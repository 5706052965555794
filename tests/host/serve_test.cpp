// quivex serve against curl: expanded pages, untouched files, the extension, the
// connection handling and the limits.
#include <filesystem>
#include <regex>
#include <string>

#include "serve_fixture.h"

namespace {

// Gives an empty string when n is zero or negative, since the loop then never runs.
std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// A page that its control tag leaves unexecuted: the tags change its length, nothing else.
struct LengthCase {
  // Becomes the suffix of the test's name through the generator below, so it has to be unique and
  // made of letters and digits.
  const char* name;
  int filler;     // bytes of plain text
  int tags;       // number of tags
  bool longer;    // %HTTP_USER_AGENT% with a 117-byte agent (+100 each) or %REMOTE_ADDR% (-4)
};

// The parameter comes on top of the serve fixture, so each case starts its own server over its own
// scratch root.
class ExpandedLength : public ServeTest, public ::testing::WithParamInterface<LengthCase> {};

// Shorter: the file has 9 + 100 + 20 * 13 = 369 bytes and the answer 9 + 100 + 20 * 9 = 289.
// Longer: 9 + 10 + 3 * 17 = 70 bytes grow to 9 + 10 + 3 * 117 = 370. A Content-Length taken from
// the file's size would be wrong in both directions.
TEST_P(ExpandedLength, ContentLengthIsTheExpandedTextsLength) {
  const LengthCase& c = GetParam();
  const std::string agent(117, 'u');
  const std::string tag = c.longer ? "%HTTP_USER_AGENT%" : "%REMOTE_ADDR%";
  const std::string value = c.longer ? agent : "127.0.0.1";
  std::string page = "<!Quivex>" + std::string(size_t(c.filler), 'a') + Repeat(tag, c.tags);
  // The control tag is blanked, not removed: its 9 characters come out as 9 spaces, which the
  // lengths below count.
  std::string expected = std::string(9, ' ') + std::string(size_t(c.filler), 'a') +
                         Repeat(value, c.tags);
  StartServer();
  WriteFile(root() + "/page.htm", page);

  CurlResult r = Curl("-A " + agent + " " + Url("/page.htm"));
  EXPECT_EQ(r.status, 200);
  // Compared with the computed length and not with the received body, because a client that trusts
  // too small a Content-Length cuts the body to fit it.
  EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(r.body.size(), expected.size());
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(HeaderValue(r.headers, "Last-Modified"), "") << "an expanded page has no file date";
}

// Outputs of 8192 and 8193 bytes: one body chunk of the filter, or two.
INSTANTIATE_TEST_SUITE_P(
    ShorterAndLongerThanTheFile, ExpandedLength,
    ::testing::Values(LengthCase{"Shorter", 100, 20, false},
                      LengthCase{"Shorter8192", 8192 - 9 - 9 * 10, 10, false},
                      LengthCase{"Shorter8193", 8193 - 9 - 9 * 10, 10, false},
                      LengthCase{"Longer", 10, 3, true},
                      LengthCase{"Longer8192", 8192 - 9 - 117 * 40, 40, true},
                      LengthCase{"Longer8193", 8193 - 9 - 117 * 40, 40, true},
                      LengthCase{"LongerThanSeveralChunks", 50, 300, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The extension lists hold whole extensions in the case of this system's file names:
// A.DLL.HTM and tool.sh (".sh" is only part of ".shtml") are no pages, and
// REPORT.asp.htm has the unexpandable inner extension ".asp".
TEST_F(ServeTest, FilesTheFilterLeavesAloneAreSentAsTheyAre) {
  StartServer();
  // The tags are ones that an expanded page would lose, so an unchanged body shows that the filter
  // did not touch the file.
  const std::string text = "<!Quivex>%REMOTE_ADDR% stays";
  for (const char* name : {"A.DLL.HTM", "PROG.exe", "REPORT.asp.htm", "notes.txt", "tool.sh"}) {
    WriteFile(root() + "/" + name, text);
    CurlResult r = Curl(Url(std::string("/") + name));
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.body, text) << name;
    // The date is the second sign of an untouched file, as an expanded page is sent without one.
    EXPECT_NE(HeaderValue(r.headers, "Last-Modified"), "") << name;
  }
  CurlResult typed = Curl(Url("/notes.txt"));
  EXPECT_EQ(HeaderValue(typed.headers, "Content-Type"), "text/plain");
}

// Both Default.htm and index.htm are found as default documents, and the one in the root is
// expanded like a page asked for by name.
TEST_F(ServeTest, DirectoriesServeTheirDefaultDocument) {
  StartServer();
  WriteFile(root() + "/Default.htm", "<!Quivex>root %REMOTE_ADDR%");
  std::filesystem::create_directories(root() + "/sub");
  WriteFile(root() + "/sub/index.htm", "sub");
  std::filesystem::create_directories(root() + "/empty");

  CurlResult r = Curl(Url("/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::string(9, ' ') + "root 127.0.0.1");
  // Without the final slash a browser would resolve the page's relative links against the parent
  // directory, so the server redirects. The slash goes before the query, which is kept: /sub?a=1
  // becomes /sub/?a=1.
  r = Curl(Url("/sub?a=1"));
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(HeaderValue(r.headers, "Location"), "/sub/?a=1");
  EXPECT_EQ(Curl(Url("/sub/")).body, "sub");
  // A directory without a default document is answered like a missing file, not with a listing.
  EXPECT_EQ(Curl(Url("/empty/")).status, 404);
  EXPECT_EQ(Curl(Url("/missing.htm")).status, 404);
}

TEST_F(ServeTest, SideFilesOfPagesAreNeverServed) {
  StartServer();
  WriteFile(root() + "/page.htm", "<!Quivex>x");
  EXPECT_EQ(Curl(Url("/page.htm")).status, 200);  // counting writes page.ini and page.log
  // The status is the one a missing file gets, so the answer does not tell whether a side file
  // exists. The upper-case .ERR checks that the case of the extension makes no difference.
  for (const char* name : {"/page.ini", "/page.log", "/page.ERR"})
    EXPECT_EQ(Curl(Url(name)).status, 404) << name;
}

// What follows /scripts/quivex is looked up below the root, here as /dir/page.htm, and the query
// takes no part in the file name.
TEST_F(ServeTest, ExtensionExpandsThePageNamedAfterItsPrefix) {
  StartServer();
  std::filesystem::create_directories(root() + "/dir");
  WriteFile(root() + "/dir/page.htm", "<!Quivex noexecute>%REMOTE_ADDR%");
  CurlResult r = Curl(Url("/scripts/quivex/dir/page.htm?x=1"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(HeaderValue(r.headers, "Content-type"), "text/html");
  // The extension always executes; an executed page's text is the script's output.
  EXPECT_NE(r.body.find("127.0.0.1"), std::string::npos) << r.body;
  // The exact output is not spelled out here, so the header is checked against the body that came
  // with it.
  EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(r.body.size()));
}

// The diagnostic page answers a page that is there but gave nothing: here one whose path
// fits no page buffer. Asked from this machine, it shows the request's values, escaped.
TEST_F(ServeTest, ExtensionDiagnosticPageEscapesTheRequestsValues) {
  StartServer();
  // 1 + 150 + 1 + 110 + 4 = 266 characters for the path alone. It is split over a directory and a
  // file because common file systems limit a single name to 255 bytes.
  const std::string longPage = "/" + std::string(150, 'd') + "/" + std::string(110, 'p') + ".htm";
  std::filesystem::create_directories(root() + "/" + std::string(150, 'd'));
  WriteFile(root() + longPage, "<!Quivex>%REMOTE_ADDR%");
  // If the path did fit, the page would simply be expanded and the checks below would fail for a
  // misleading reason, so the test stops here.
  ASSERT_GE((root() + longPage).size(), 256u);
  CurlResult get = Curl(Quote(Url("/scripts/quivex" + longPage + "?q=<script>alert(1)</script>")));
  EXPECT_EQ(get.status, 500);
  EXPECT_NE(get.body.find("<title>Quivex Error #300</title>"), std::string::npos) << get.body;
  // The query holds markup on purpose: the angle brackets have to come back as entities, and the
  // next check makes sure that no raw copy is left anywhere in the page.
  EXPECT_NE(get.body.find("<tr><th>lpszQueryString<td>q=&lt;script&gt;alert(1)&lt;/script&gt;"),
            std::string::npos) << get.body;
  EXPECT_EQ(get.body.find("<script>"), std::string::npos);
  EXPECT_NE(get.body.find("<tr><th>lpszMethod<td>GET"), std::string::npos);
  // The next row's heading follows directly, which pins the end of the path: it is shown whole and
  // not cut at the buffer's size.
  EXPECT_NE(get.body.find(longPage + "<tr><th>cbTotalBytes"), std::string::npos) << "the page's path";

  // The body a=<b>&c="d" has 11 bytes, the number expected for both the total and the available
  // count. It contains the ampersand and the double quote as well, which the GET case leaves out.
  CurlResult post = Curl("--data-binary 'a=<b>&c=\"d\"' " + Url("/scripts/quivex" + longPage));
  EXPECT_NE(post.body.find("<tr><th>lpszMethod<td>POST"), std::string::npos);
  EXPECT_NE(post.body.find("<tr><th>cbTotalBytes<td>11<tr><th>cbAvailable<td>11"),
            std::string::npos) << post.body;
  EXPECT_NE(post.body.find("<tr><th>lpbData<td>a=&lt;b&gt;&amp;c=&quot;d&quot;"),
            std::string::npos) << post.body;
  // The type is curl's own default for --data-binary, as the command sets none.
  EXPECT_NE(post.body.find("<tr><th>lpszContentType<td>application/x-www-form-urlencoded"),
            std::string::npos);
}

// The first half needs both URLs in one curl process, since only then can the connection be
// reused; num_connects counts the new connections of each transfer. The HEAD half writes to a raw
// socket, because an HTTP client may hide body bytes that wrongly follow the header block. It asks
// for Connection: close so that cat ends.
TEST_F(ServeTest, KeepAliveAndHead) {
  StartServer();
  WriteFile(root() + "/page.htm", "<!Quivex>%REMOTE_ADDR%%REMOTE_ADDR%");
  std::string connects = Shell("curl -s -o /dev/null -o /dev/null -w '%{num_connects} ' " +
                               Url("/page.htm") + " " + Url("/page.htm"));
  EXPECT_EQ(connects, "1 0 ") << "the second request reuses the connection";

  // HEAD: the expanded page's header block, and nothing after it.
  std::string head = Shell("bash -c " + Quote("exec 3<>/dev/tcp/127.0.0.1/" + Port() +
                           "; printf 'HEAD /page.htm HTTP/1.1\\r\\nHost: x\\r\\nConnection: "
                           "close\\r\\n\\r\\n' >&3; timeout 5 cat <&3"));
  EXPECT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK") << head;
  // HEAD announces the length a GET would have: 9 blanks and two addresses of 9 characters, 27 in
  // all.
  EXPECT_EQ(HeaderValue(head, "Content-Length"), std::to_string(9 + 18));
  // With fewer than 4 bytes the subtraction below would wrap around and substr would throw.
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << "no body after the header block";
}

TEST_F(ServeTest, PipelinedRequestsAreAnsweredInOrder) {
  StartServer();
  WriteFile(root() + "/a.htm", "first");
  WriteFile(root() + "/b.htm", "second");
  // Both requests leave in one write, before any answer is read. Only the second asks for the
  // connection to close: the first must leave it open, and cat needs the close to end before its
  // timeout.
  std::string two = "GET /a.htm HTTP/1.1\\r\\nHost: x\\r\\n\\r\\nGET /b.htm HTTP/1.1\\r\\nHost: x"
                    "\\r\\nConnection: close\\r\\n\\r\\n";
  std::string out = Shell("bash -c " + Quote("exec 3<>/dev/tcp/127.0.0.1/" + Port() +
                                             "; printf '" + two + "' >&3; timeout 5 cat <&3"));
  // The blank line in front ties each word to the start of a body, so a match inside a header does
  // not count.
  size_t first = out.find("\r\n\r\nfirst"), second = out.find("\r\n\r\nsecond");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
}

// Each file that must stay hidden holds the word SECRET and really exists. For example
// /sub/%2e%2e/%2e%2e/outside/secret.htm climbs from root/sub to the root, then to the scratch
// directory, and would reach outside/secret.htm if it were mapped as written.
TEST_F(ServeTest, PathsOutsideTheRootAreNeverServed) {
  std::filesystem::create_directories(dir_ / "outside");
  WriteFile(dir_ / "outside/secret.htm", "SECRET");
  WriteFile(dir_ / "secret.htm", "SECRET");
  StartServer();
  std::filesystem::create_directories(root() + "/sub");
  // The links lie inside the root and only their targets are outside, so a check of the path's
  // text alone would let them through.
  std::filesystem::create_directory_symlink(dir_ / "outside", root() + "/linkdir");
  std::filesystem::create_symlink(dir_ / "outside/secret.htm", root() + "/link.htm");
  for (const char* path : {"/../secret.htm", "/sub/../../secret.htm", "/%2e%2e/secret.htm",
                           "/sub/..%2f..%2fsecret.htm", "/%2E%2E%2Fsecret.htm",
                           "/linkdir/secret.htm", "/link.htm", "/linkdir/", "/page%00.htm",
                           "/sub/%2e%2e/%2e%2e/outside/secret.htm", "/%zz.htm",
                           "/scripts/quivex/../../secret.htm", "/scripts/quivex/link.htm",
                           "/scripts/quivex/linkdir/secret.htm"}) {
    // Without --path-as-is curl resolves the dot segments itself and the server would never see
    // them.
    CurlResult r = Curl("--path-as-is " + Quote(Url(path)));
    // Malformed escapes, climbing paths and links may be refused with different statuses; what
    // counts is that the request fails and the body gives nothing away.
    EXPECT_TRUE(r.status == 403 || r.status == 404 || r.status == 400) << path << " " << r.status;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << path;
  }
}

// Paths without links are mapped without realpath; links inside the root still go through
// it. Both must classify alike: files served, directories redirected, links resolved.
TEST_F(ServeTest, NestedPathsAndLinksInsideTheRootAreMappedAlike) {
  StartServer();
  std::filesystem::create_directories(root() + "/sub/deep");
  WriteFile(root() + "/sub/deep/page.txt", "DEEP");
  std::filesystem::create_symlink(root() + "/sub/deep/page.txt", root() + "/inlink.txt");
  std::filesystem::create_directory_symlink(root() + "/sub", root() + "/sublink");
  for (const char* path : {"/sub/deep/page.txt", "/inlink.txt", "/sublink/deep/page.txt",
                           "/sub//deep/./page.txt"}) {
    CurlResult r = Curl("--path-as-is " + Quote(Url(path)));
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "DEEP") << path;
  }
  // A link to a directory is redirected like the directory itself.
  for (const char* path : {"/sub", "/sublink", "/sub/deep"})
    EXPECT_EQ(Curl(Quote(Url(path))).status, 301) << path;
  // The second path goes on below a regular file. The system reports that with another error than
  // a missing name, but the client gets 404 for both.
  for (const char* path : {"/sub/deep/missing.txt", "/sub/deep/page.txt/x"})
    EXPECT_EQ(Curl(Quote(Url(path))).status, 404) << path;
}

// Headers and bodies have separate limits and separate statuses: 431 for the 20000-byte header,
// 413 for 3000 body bytes where 1000 are allowed.
TEST_F(ServeTest, OversizedHeadersAndBodiesAreRefused) {
  StartServer("--max-body 1000");
  WriteFile(root() + "/page.htm", "ok");
  CurlResult big = Curl("-H " + Quote("X-Big: " + std::string(20000, 'x')) + " " + Url("/page.htm"));
  EXPECT_EQ(big.status, 431);
  std::string body(3000, 'b');
  WriteFile(dir_ / "body.txt", body);
  std::string file = "--data-binary @" + Quote(dir_ / "body.txt") + " ";
  // The same body is sent in three ways: as curl does by default, with the Expect header
  // suppressed, and chunked. A chunked body announces no length, so the limit has to hold while
  // the body is being read.
  EXPECT_EQ(Curl(file + Url("/page.htm")).status, 413);
  EXPECT_EQ(Curl("-H 'Expect:' " + file + Url("/page.htm")).status, 413);
  EXPECT_EQ(Curl("-H 'Transfer-Encoding: chunked' " + file + Url("/page.htm")).status, 413);
  EXPECT_EQ(Curl("--data-binary 'small' " + Url("/page.htm")).status, 200);
}

TEST_F(ServeTest, SlowClientIsDropped) {
  // The limit covers the header as a whole. If each byte restarted the 2 seconds, a client sending
  // one per second would never be dropped.
  StartServer("--timeout 2");
  // One header byte per second: the connection ends at the header deadline, long before
  // the request is complete.
  std::string script = "exec 3<>/dev/tcp/127.0.0.1/" + Port() +
                       "; for c in G E T ' ' / ' ' H T T P; do printf \"$c\" >&3 2>/dev/null || "
                       "break; sleep 1; done & timeout 6 cat <&3 >/dev/null; echo $?";
  auto start = std::chrono::steady_clock::now();
  std::string status = Shell("bash -c " + Quote(script));
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
  // This is the exit status of timeout: 0 when cat saw the end of the connection, 124 when it had
  // to be stopped after 6 seconds.
  EXPECT_EQ(status, "0\n") << "the server closed the connection";
  EXPECT_LE(seconds, 5);
}

TEST_F(ServeTest, AccessLogAndGracefulStop) {
  StartServer();
  WriteFile(root() + "/page.htm", "hello");
  Curl(Url("/page.htm?a=b"));
  Curl(Url("/missing.htm"));
  // The server is stopped before its output is read, so the log is complete by then.
  EXPECT_TRUE(StopServer()) << "SIGTERM ends the server by itself";
  std::string log = ServerOutput();
  // The 5 after the status is the size of the body "hello", and the query is logged as it was
  // sent.
  std::regex line(R"(127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] )"
                  R"("GET /page\.htm\?a=b HTTP/1\.1" 200 5\n)");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_NE(log.find("\"GET /missing.htm HTTP/1.1\" 404 "), std::string::npos) << log;
}

// 32 clients with 100 requests each make 3200 visits to one counter. Two requests that read the
// same old value would lose a visit and leave a smaller number.
TEST_F(ServeTest, ConcurrentClientsCountEveryVisit) {
  StartServer("--quiet");
  WriteFile(root() + "/count.htm", "<!Quivex>%CurrentCnt%");
  std::string command;
  for (int client = 0; client < 32; ++client)
    command += "curl -s -o /dev/null -o /dev/null " + Quote(Url("/count.htm?[1-100]")) + " & ";
  // The closing wait keeps the shell alive until the last background client is done; otherwise the
  // counter would be read too early.
  Shell("bash -c " + Quote(command + "wait"));
  std::string ini = ReadFile(root() + "/count.ini");
  EXPECT_NE(ini.find("iCnt=3200"), std::string::npos) << ini;
  CurlResult next = Curl(Url("/count.htm"));
  // A visit is counted before its page is expanded, so this request already shows itself as 3201.
  EXPECT_EQ(next.body, std::string(9, ' ') + "3201");
}

}  // namespace
