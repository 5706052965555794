// mod_quivex in a real Apache httpd, under its event and prefork MPMs: expanded pages and
// untouched files, lengths around the 8192-byte body chunks, response headers, fallback
// pages, the extension with GET and POST, and the example site.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "apache/apache_fixture.h"
#include "support/counted_requests.h"
#include "support/server_process.h"

namespace {

// Each test puts its pages into the scratch document root, starts Apache with one MPM, then
// compares what curl or a raw connection receives with a text worked out beforehand. Pages,
// registry and extra configuration lines have to be in place before the start. Many expected
// bodies begin with spaces because an expanded page keeps its control tag as blanks of the same
// length, nine for the plain one. The counting test adds load from many clients, then reads the
// page's counter and access log from disk, where WholeRecords checks the log's structure.
std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// The parameter is the MPM's name. Every test gets a new fixture object and so a new scratch
// directory, which is why visit counts can be expected to start at 1 under each MPM.
class ApachePages : public ApacheTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void Start(const std::string& moreConfig = "") { StartApache(GetParam(), moreConfig); }
};

// A page that its control tag leaves unexecuted: the tags change its length, nothing else.
struct LengthCase {
  // Also the name of the page file, so it has to be unique within the table.
  const char* name;
  int filler;   // bytes of plain text
  int tags;     // number of tags
  bool longer;  // %HTTP_USER_AGENT% with a 117-byte agent (+100 each) or %REMOTE_ADDR% (-4)
};

// The fillers aim at an exact expanded length: the control tag's 9 blanks, the filler, then the
// values. Shorter8192 has 8093 bytes of filler, and 9 + 8093 + 10 * 9 = 8192; Longer8192 has 3503,
// and 9 + 3503 + 40 * 117 = 8192. The 8193 cases go one byte past the chunk. FromAMegabyteFile is
// long on disk instead: 80000 tags of 13 bytes shrink to 9 bytes each.
constexpr LengthCase kLengths[] = {
    {"Shorter", 100, 20, false},
    {"Shorter8192", 8192 - 9 - 9 * 10, 10, false},
    {"Shorter8193", 8193 - 9 - 9 * 10, 10, false},
    {"Longer", 10, 3, true},
    {"Longer8192", 8192 - 9 - 117 * 40, 40, true},
    {"Longer8193", 8193 - 9 - 117 * 40, 40, true},
    {"LongerThanSeveralChunks", 50, 300, true},
    {"AMegabyte", 1 << 20, 10, true},
    {"FromAMegabyteFile", 0, 80000, false},
};

TEST_P(ApachePages, ContentLengthIsTheExpandedTextsLength) {
  const std::string agent(117, 'u');
  for (const LengthCase& c : kLengths) {
    const std::string tag = c.longer ? "%HTTP_USER_AGENT%" : "%REMOTE_ADDR%";
    Put(std::string(c.name) + ".htm",
        "<!Quivex>" + std::string(size_t(c.filler), 'a') + Repeat(tag, c.tags));
  }
  Start();
  for (const LengthCase& c : kLengths) {
    const std::string value = c.longer ? agent : "127.0.0.1";
    std::string expected =
        std::string(9, ' ') + std::string(size_t(c.filler), 'a') + Repeat(value, c.tags);
    HttpAnswer r = Curl("-A " + agent + " " + Url("/" + std::string(c.name) + ".htm"));
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(expected.size()))
        << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not two texts of up to a
    // megabyte.
    EXPECT_TRUE(r.body == expected) << c.name << ": " << r.body.size() << " bytes";
    // The date and tag of the file describe the text on disk; sent along, they would let a client
    // take an expansion made for an earlier request as still current.
    EXPECT_EQ(HeaderValue(r.headers, "Last-Modified"), "") << c.name << ": no file date";
    EXPECT_EQ(HeaderValue(r.headers, "ETag"), "") << c.name;
  }
}

// The extension lists hold whole extensions in the case of this system's file names:
// A.DLL.HTM and tool.sh (".sh" is only part of ".shtml") are no pages, and
// REPORT.asp.htm has the unexpandable inner extension ".asp".
TEST_P(ApachePages, FilesTheFilterLeavesAloneAreSentAsTheyAre) {
  const std::string text = "<!Quivex>%REMOTE_ADDR% stays";
  const char* const names[] = {"A.DLL.HTM", "PROG.exe", "REPORT.asp.htm", "notes.txt", "tool.sh",
                               "off/page.htm"};
  for (const char* name : names) Put(name, text);
  Start("<Directory \"" + root() + "/off\">\n  QuivexFilter Off\n</Directory>\n");
  for (const char* name : names) {
    HttpAnswer r = Curl(Url(std::string("/") + name));
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.body, text) << name;
    EXPECT_NE(HeaderValue(r.headers, "Last-Modified"), "") << name;
  }
  EXPECT_FALSE(PathExists(root() + "/off/page.ini")) << "no visit counted where the filter is off";
  EXPECT_EQ(HeaderValue(Curl(Url("/notes.txt")).headers, "Content-Type"), "text/plain");
}

TEST_P(ApachePages, IndexPagesConditionalRequestsHeadAndKeepAlive) {
  // The two directories use different index names, so both names have to be found by the directory
  // look-up.
  Put("Default.htm", "<!Quivex>root %REMOTE_ADDR%");
  Put("sub/index.htm", "<!Quivex>sub %REMOTE_ADDR%");
  Start();
  HttpAnswer r = Curl(Url("/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::string(9, ' ') + "root 127.0.0.1");
  // Without the final slash the answer is a redirect and no page is expanded, so the request after
  // it is still visit 1 of sub/index.htm.
  EXPECT_EQ(Curl(Url("/sub")).status, 301);
  EXPECT_EQ(Curl(Url("/sub/")).body, std::string(9, ' ') + "sub 127.0.0.1");
  EXPECT_NE(ReadFile(root() + "/sub/index.ini").find("iCnt=1"), std::string::npos)
      << "the index page is counted once, not for each look-up of mod_dir";

  // The file's validators and ranges do not apply to the expanded text.
  r = Curl("-H 'If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT' -H 'Range: bytes=0-3' " +
           Url("/sub/"));
  // For the file itself the date in 2100 would give 304, and the range would give 206 with four
  // bytes; 200 with the full text shows that both headers were disregarded.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::string(9, ' ') + "sub 127.0.0.1");

  // Sent as raw bytes so that anything after the header block would be seen. Connection: close
  // matters because Exchange reads until Apache closes.
  std::string head = Exchange("HEAD /sub/index.htm HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK") << head;
  EXPECT_EQ(HeaderValue(head, "Content-Length"), std::to_string(9 + 13)) << head;
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << "no body after the header block";

  // num_connects is the number of new connections a transfer needed, so "1 0 " means that the
  // second page came over the first one's connection. Each URL needs an -o of its own, or its body
  // would mix with the numbers.
  std::string connects = Shell("curl -s -o /dev/null -o /dev/null -w '%{num_connects} ' " +
                               Url("/") + " " + Url("/sub/"));
  EXPECT_EQ(connects, "1 0 ") << "the second request reuses the connection";
}

// mod_include and mod_deflate work on the expanded text, as on a file that held it.
TEST_P(ApachePages, OtherFiltersSeeTheExpandedText) {
  Put("both.shtml", "<!Quivex>addr %REMOTE_ADDR% ssi <!--#echo var=\"DOCUMENT_NAME\" -->" +
                        std::string(2000, 'z'));
  // AddOutputFilterByType belongs to mod_filter, hence the third module. DEFLATE is chosen by
  // content type, so .shtml must be mapped to text/html, and mod_include processes nothing without
  // Options +Includes.
  Start("LoadModule include_module " QUIVEX_APACHE_MODULES "/mod_include.so\n"
        "LoadModule deflate_module " QUIVEX_APACHE_MODULES "/mod_deflate.so\n"
        "LoadModule filter_module " QUIVEX_APACHE_MODULES "/mod_filter.so\n"
        "AddType text/html .shtml\nAddOutputFilter INCLUDES .shtml\n"
        "AddOutputFilterByType DEFLATE text/html\n"
        "<Directory \"" + root() + "\">\n  Options +Includes\n</Directory>\n");
  const std::string expected = std::string(9, ' ') + "addr 127.0.0.1 ssi both.shtml" +
                               std::string(2000, 'z');
  HttpAnswer plain = Curl(Url("/both.shtml"));
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, expected);
  // With --compressed curl asks for an encoded answer and unpacks it, so the body is compared as
  // plain text while the headers still show gzip.
  HttpAnswer packed = Curl("--compressed " + Url("/both.shtml"));
  EXPECT_EQ(HeaderValue(packed.headers, "Content-Encoding"), "gzip") << packed.headers;
  EXPECT_EQ(packed.body, expected);
}

TEST_P(ApachePages, ScriptHeadersAndIgnorecacheReachTheResponse) {
  // h.htm needs the execute word to have its script run by the filter. e.htm has no control tag at
  // all, since the extension runs scripts without one.
  Put("h.htm", "<!Quivex execute ignorecache>{ADDHEADER \"X-Added:\", \"yes\"}"
               "{SETHEADER \"Content-Type:\", \"text/plain\"}body");
  Put("e.htm", "{ADDHEADER \"X-Added:\", \"yes\"}{SETHEADER \"Content-Type:\", \"text/plain\"}body");
  Start();
  HttpAnswer r = Curl(Url("/h.htm"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(HeaderValue(r.headers, "X-Added"), "yes") << r.headers;
  EXPECT_EQ(HeaderValue(r.headers, "Content-Type"), "text/plain") << r.headers;
  // Searches all header lines, because HeaderValue gives a single value and would not reveal a
  // second Content-Type line.
  EXPECT_EQ(r.headers.find("text/html"), std::string::npos) << "set replaces the server's line";
  // ignorecache brings both dates into the response; a page expanded without it carries no
  // Last-Modified, as the length test checks.
  EXPECT_NE(HeaderValue(r.headers, "Last-Modified"), "") << r.headers;
  EXPECT_NE(HeaderValue(r.headers, "Expires"), "") << r.headers;
  EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(r.body.size()));
  EXPECT_TRUE(std::filesystem::is_empty(tmpDir())) << "the header side file is deleted";

  // The extension adds the AddHeader lines only.
  HttpAnswer e = Curl(Url("/scripts/quivex/e.htm"));
  EXPECT_EQ(HeaderValue(e.headers, "X-Added"), "yes") << e.headers;
  EXPECT_EQ(HeaderValue(e.headers, "Content-Type"), "text/html") << e.headers;
  EXPECT_TRUE(std::filesystem::is_empty(tmpDir()));
}

TEST_P(ApachePages, MissingPagesFallBackToD404ThenS404) {
  // The D404Reply name is relative and is looked for in the directory of the missing page; the
  // S404Reply is a full path. Directory a has its own notfound.htm and answers with it, while the
  // paths tried in the loop have none and get the server-wide page.
  WriteRegistry("\"D404Reply\"=\"notfound.htm\"\n\"S404Reply\"=\"" + root() + "/server404.htm\"\n");
  Put("a/notfound.htm", "<!Quivex>local %REMOTE_ADDR%");
  Put("server404.htm", "<!Quivex>server-wide");
  Start();
  HttpAnswer local = Curl(Url("/a/gone.htm"));
  // The fallback page is an ordinary answer with status 200, unlike an ErrorDocument, which keeps
  // the 404.
  EXPECT_EQ(local.status, 200);
  EXPECT_EQ(local.body, std::string(9, ' ') + "local 127.0.0.1");
  // Also where Apache finds no directory of the path at all.
  for (const char* path : {"/gone.htm", "/nodir/deeper/gone.htm"}) {
    HttpAnswer server = Curl(Url(path));
    EXPECT_EQ(server.status, 200) << path;
    EXPECT_EQ(server.body, std::string(9, ' ') + "server-wide") << path;
  }
}

// Apache's own error pages are pages too: expanded, with the error's status.
TEST_P(ApachePages, ErrorDocumentsAreExpandedWithTheirStatus) {
  Put("errors/missing.htm", "<!Quivex>not here, %REMOTE_ADDR%");
  Start("ErrorDocument 404 /errors/missing.htm\n");
  HttpAnswer r = Curl(Url("/gone.htm"));
  // Apache reaches a local ErrorDocument by an internal redirect and keeps the status of the
  // request that failed, so the expansion must not turn it into 200.
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, std::string(9, ' ') + "not here, 127.0.0.1");
  EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(r.body.size()));
}

TEST_P(ApachePages, ExtensionGetPostAndPrefix) {
  const std::string longPage = std::string(150, 'd') + "/" + std::string(110, 'p') + ".htm";
  Put("dir/page.htm", "<!Quivex noexecute>%REMOTE_ADDR% [%QUERY_STRING%] %PATH_INFO%");
  Put("form.htm", "{WRITE 'got ' + GETFORMFIELD('word=', POST) + ' and ' + GETFORMFIELD('q=', GET)}");
  Start("<Location /run>\n  SetHandler quivex-extension\n  QuivexExtensionPrefix /run\n"
        "</Location>\n");
  HttpAnswer r = Curl(Url("/scripts/quivex/dir/page.htm?x=1"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(HeaderValue(r.headers, "Content-type"), "text/html");
  // The extension always executes; an executed page's text is the script's output.
  EXPECT_NE(r.body.find("127.0.0.1 [x=1] /dir/page.htm"), std::string::npos) << r.body;
  EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(r.body.size()));

  // Through the filter a posted body is read and dropped, as for any file.
  HttpAnswer filtered = Curl("--data-binary 'word=hello' " + Url("/dir/page.htm?y"));
  EXPECT_EQ(filtered.status, 200);
  EXPECT_EQ(filtered.body, std::string(19, ' ') + "127.0.0.1 [y] /dir/page.htm");

  HttpAnswer post = Curl("--data-binary 'word=hello' " + Url("/run/form.htm?q=there"));
  EXPECT_EQ(post.status, 200);
  EXPECT_NE(post.body.find("got word=hello and q=there"), std::string::npos) << post.body;

  // A missing page: the module's 404 and its fixed text, which holds no path.
  HttpAnswer missing = Curl("--data-binary 'a=<b>' " + Url("/scripts/quivex/missing.htm"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("<title>Quivex Error #202</title>"), std::string::npos)
      << missing.body;
  EXPECT_EQ(missing.body.find(root()), std::string::npos) << missing.body;
  // A page that is there but gives nothing (its path fits no page buffer): the diagnostic
  // page with status 500, whole for a visitor on this machine.
  Put(longPage, "<!Quivex>%REMOTE_ADDR%");
  HttpAnswer diagnostic = Curl("--data-binary 'a=<b>' " + Url("/scripts/quivex/" + longPage));
  EXPECT_EQ(diagnostic.status, 500);
  EXPECT_NE(diagnostic.body.find("<title>Quivex Error #300</title>"), std::string::npos);
  EXPECT_NE(diagnostic.body.find("<tr><th>lpszMethod<td>POST"), std::string::npos);
  EXPECT_NE(diagnostic.body.find("<tr><th>cbTotalBytes<td>5<tr><th>cbAvailable<td>5"
                                 "<tr><th>lpbData<td>a=&lt;b&gt;"),
            std::string::npos) << diagnostic.body;

  EXPECT_EQ(Curl(Url("/scripts/quivex")).status, 404);
  EXPECT_EQ(Curl(Url("/scripts/quivex/")).status, 404);
  EXPECT_EQ(Curl(Url("/scripts/quivex/dir/")).status, 404);
  EXPECT_EQ(Curl("-X PUT " + Url("/scripts/quivex/dir/page.htm")).status, 405);
  // Bodies over QuivexMaxBody (1 MiB unless set), announced or chunked.
  EXPECT_EQ(Curl("-H 'Content-Length: 2000000' --data-binary x " + Url("/run/form.htm")).status,
            413);
  WriteFile(dir_ / "big.txt", std::string(2000000, 'b'));
  EXPECT_EQ(Curl("-H 'Transfer-Encoding: chunked' --data-binary @" + Quote(dir_ / "big.txt") +
                 " " + Url("/run/form.htm")).status, 413);
}

// The server variables a page reads are those `quivex serve` gives for the same request,
// through the filter and through the extension; only the server's name and port differ.
TEST_P(ApachePages, ServerVariablesAreThoseOfQuivexServe) {
  const char* kVariables[] = {
      "REMOTE_ADDR", "REMOTE_HOST", "CONTENT_LENGTH", "CONTENT_TYPE", "GATEWAY_INTERFACE",
      "PATH_INFO", "PATH_TRANSLATED", "QUERY_STRING", "REMOTE_USER", "REQUEST_METHOD",
      "SCRIPT_NAME", "SERVER_NAME", "SERVER_PROTOCOL", "HTTP_ACCEPT", "HTTP_X_CUSTOM",
      "HTTP_USER_AGENT", "SERVER_PORT", "SERVER_SOFTWARE"};
  std::string page = "<!Quivex nolog>\n";
  // One variable to a line, in brackets, so that an empty value or a stray space shows up in the
  // comparison.
  for (const char* name : kVariables) page += std::string(name) + "=[%" + name + "%]\n";
  Put("vars/v.htm", page);
  Start();
  // Serves the same document root with the same registry file, so differences in the output come
  // from the servers and not from the pages.
  ServerProcess serve(root(), dir_ / "registry.reg");
  serve.Start();
  const std::string request = "-H 'X-Custom: a b' -A 'the agent' --data-binary 'xy=1' ";
  for (const std::string path : {"/vars/v.htm?a=b", "/scripts/quivex/vars/v.htm?a=b"}) {
    // Apache first: its user must be able to write the page's files that a visit creates.
    std::string apache = Curl(request + Quote(Url(path))).body;
    std::string quivex =
        Curl(request + Quote("http://127.0.0.1:" + std::to_string(serve.port()) + path)).body;
    std::istringstream a(apache), q(quivex);
    std::string apacheLine, quivexLine;
    int lines = 0;
    // Walks both answers in step and stops at the end of the shorter one, so missing lines go
    // unnoticed here and are caught by the line count after the loop.
    while (std::getline(a, apacheLine) && std::getline(q, quivexLine)) {
      ++lines;
      if (apacheLine.rfind("SERVER_PORT=", 0) == 0) {
        EXPECT_EQ(apacheLine, "SERVER_PORT=[" + std::to_string(port()) + "]") << path;
      } else if (apacheLine.rfind("SERVER_SOFTWARE=", 0) == 0) {
        // Only the start is compared, because the rest depends on the installed Apache.
        EXPECT_EQ(apacheLine.rfind("SERVER_SOFTWARE=[Apache/", 0), 0u) << apacheLine;
      } else {
        EXPECT_EQ(apacheLine, quivexLine) << path;
      }
    }
    // The control tag's own line and 18 variables make 19. Without this check two empty answers
    // would pass.
    EXPECT_EQ(lines, 1 + int(std::size(kVariables))) << path << "\n" << apache << "\n" << quivex;
  }
}

// The example site: every page through the filter, the form through the extension.
TEST_P(ApachePages, ExampleSite) {
  std::filesystem::copy(std::string(QUIVEX_SOURCE_DIR) + "/examples/site", root(),
                        std::filesystem::copy_options::recursive);
  // The copied files belong to the user running the test; Apache's user has to be able to write
  // beside the pages when they are visited.
  HandToServerUser();
  Start();
  for (const char* page : {"/", "/counter.htm", "/script.htm", "/files.htm", "/form.htm"}) {
    HttpAnswer r = Curl("-A example-test " + Url(page));
    EXPECT_EQ(r.status, 200) << page;
    EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(r.body.size())) << page;
    EXPECT_EQ(r.body.find("Quivex>"), std::string::npos) << page << ": the control tag is left";
    EXPECT_EQ(r.body.find("Quivex Error"), std::string::npos) << page << "\n" << r.body;
  }
  EXPECT_NE(Curl("-A example-test " + Url("/")).body.find("example-test"), std::string::npos);
  HttpAnswer listing = Curl("--data-binary 'word=hello' " + Url("/scripts/quivex/files.htm"));
  EXPECT_EQ(listing.status, 200);
  EXPECT_NE(listing.body.find("readme.txt"), std::string::npos) << listing.body;
  EXPECT_NE(listing.body.find("hello"), std::string::npos) << listing.body;
  EXPECT_EQ(Curl(Url("/digits/0.gif")).status, 200);
}

// The parameter doubles as the test name's suffix, which must consist of letters, digits and
// underscores. The worker MPM is run only by the counting test below.
INSTANTIATE_TEST_SUITE_P(Mpm, ApachePages, ::testing::Values("event", "prefork"),
                         [](const auto& info) { return info.param; });

// A suite of its own, so that it can be instantiated with the worker MPM as well.
class ApacheCounting : public ApachePages {};

// Several child processes (prefork), or several threads in each (event, worker), count the
// same page: no visit is lost and every record of the access log is whole.
TEST_P(ApacheCounting, ConcurrentClientsCountEveryVisit) {
  Put("count.htm", "<!Quivex>%CurrentCnt%");
  Put("count.ini", "[Log]\niMaxLogFileSize=0\n");  // the log is never cut
  Start();
  std::string command;
  // 32 clients at once, each asking 100 times, make 3200 visits. curl itself expands [1-100], and
  // the numbers differ only in the query, so it is the same page each time.
  for (int client = 0; client < 32; ++client)
    command += "curl -s -o /dev/null -o /dev/null " + Quote(Url("/count.htm?[1-100]")) + " & ";
  // Without the wait the shell would return while clients still run, and the files would be read
  // too early.
  Shell("bash -c " + Quote(command + "wait"));
  std::string ini = ReadFile(root() + "/count.ini");
  EXPECT_NE(ini.find("iCnt=3200"), std::string::npos) << ini;
  int broken = 0;
  std::set<int> visits = WholeRecords(ReadFile(root() + "/count.log"), &broken);
  EXPECT_EQ(visits.size(), 3200u);
  // 3200 different numbers with 1 the smallest and 3200 the largest leave no room for a gap.
  EXPECT_EQ(visits.empty() ? 0 : *visits.begin(), 1);
  EXPECT_EQ(visits.empty() ? 0 : *visits.rbegin(), 3200);
  EXPECT_EQ(broken, 0);
  // The next visit continues from the stored count, so the counter on disk is what the page shows.
  EXPECT_EQ(Curl(Url("/count.htm")).body, std::string(9, ' ') + "3201");
}

// Regression: Apache counted and logged a visit to a page before the request's body was
// read, so a POST whose body never arrived whole (or was over the limit, or badly
// chunked) was counted though it got no page. The same requests sent to Apache and to
// quivex serve, through the filter and the extension, get the same answers and leave the
// same counter and access log: a GET and a HEAD counted, nothing else.
TEST_P(ApacheCounting, RequestsThatGetNoPageAreCountedByNoHost) {
  const std::string page =
      "<!Quivex execute>{HEADER 'X-Visit', '%CurrentCnt%'}visit %CurrentCnt%\n";
  Put("count.htm", page);
  Start("LimitRequestBody 1048576\n");  // quivex serve's --max-body, for the filter's pages
  const std::string serveRoot = dir_ / "serve-root";
  std::filesystem::create_directory(serveRoot);
  WriteFile(serveRoot + "/count.htm", page);
  ServerProcess serve(serveRoot, dir_ / "registry.reg");
  serve.Start();
  int firstVisit = 1;
  for (const char* target : {"/count.htm", "/scripts/quivex/count.htm"}) {
    SCOPED_TRACE(target);
    std::vector<CountedAnswer> apache = SendCountedRequests(port(), target);
    std::vector<CountedAnswer> quivex = SendCountedRequests(serve.port(), target);
    {
      SCOPED_TRACE("Apache");
      ExpectCountedAnswers(apache, firstVisit);
    }
    {
      SCOPED_TRACE("quivex serve");
      ExpectCountedAnswers(quivex, firstVisit);
    }
    ASSERT_EQ(apache.size(), quivex.size());
    for (size_t i = 0; i < apache.size(); ++i) {
      if (apache[i].status != 200) continue;
      EXPECT_EQ(apache[i].contentLength, quivex[i].contentLength) << apache[i].name;
    }
    firstVisit += 2;
  }
  const PageVisits apache =
      ReadPageVisits(ReadFile(root() + "/count.ini"), ReadFile(root() + "/count.log"));
  const PageVisits quivex =
      ReadPageVisits(ReadFile(serveRoot + "/count.ini"), ReadFile(serveRoot + "/count.log"));
  for (const PageVisits* visits : {&apache, &quivex}) {
    EXPECT_EQ(visits->counter, 4);
    EXPECT_EQ(visits->records, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(visits->broken, 0);
  }
  HttpAnswer after = Curl(Url("/count.htm"));
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(after.body.find("visit 5"), std::string::npos) << after.body;
}

INSTANTIATE_TEST_SUITE_P(Mpm, ApacheCounting, ::testing::Values("event", "worker", "prefork"),
                         [](const auto& info) { return info.param; });

}  // namespace
