// mod_quivex against outsiders: side files asked for by every spelling, through links and
// through the extension; pages whose expansion fails; the extension's answers to missing
// pages and its diagnostic page; a library that cannot be loaded;
// header commands that try to split or reframe the response.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apache/apache_fixture.h"
#include "support/server_process.h"

namespace {

class ApacheHostile : public ApacheTest {};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) lines.push_back(line);
  return lines;
}

int CountResponses(const std::string& bytes) {
  int n = bytes.rfind("HTTP/1.1 ", 0) == 0 ? 1 : 0;
  for (size_t at = 0; (at = bytes.find("\nHTTP/1.1 ", at)) != std::string::npos; ++at) ++n;
  return n;
}


TEST_F(ApacheHostile, SideFilesAreNeverServedNorExpanded) {
  Put("page.htm", "<!Quivex>%REMOTE_ADDR%");
  Put("sub/other.htm", "other");
  StartApache("event");
  ASSERT_EQ(Curl(Url("/page.htm")).status, 200);  // the visit writes page.ini and page.log
  // Each side file holds a secret of its own beside what the module keeps there.
  WriteFile(root() + "/page.ini", ReadFile(root() + "/page.ini") + "[Notes]\ncNote=SECRET\n");
  WriteFile(root() + "/page.log", ReadFile(root() + "/page.log") + "\nSECRET\n");
  Put("page.err", "[1]\nE203=SECRET\n");
  Put("hdr.TMP", "[AddHeader]\ncA=SECRET\n");
  Put(".page.ini.Ab12Cd", "SECRET");
  std::filesystem::create_symlink(root() + "/page.ini", root() + "/link.txt");
  std::filesystem::create_symlink(root() + "/page.ini", root() + "/link.htm");
  std::filesystem::create_directory_symlink(root(), root() + "/sub/up");
  HandToServerUser();
  const std::string before = ReadFile(root() + "/page.ini");

  for (const char* path :
       {"/page.ini", "/page.log", "/page.err", "/page.ERR", "/hdr.TMP", "/.page.ini.Ab12Cd",
        "/page.ini/", "/./page.ini", "//page.ini", "/sub/../page.ini", "/page%2eini",
        "/page.in%69", "/link.txt", "/link.htm", "/sub/up/page.ini", "/sub/up/link.txt",
        "/scripts/quivex/page.ini", "/scripts/quivex/link.txt", "/scripts/quivex/link.htm",
        "/scripts/quivex//page.ini", "/scripts/quivex/sub/up/page.log",
        "/scripts/quivex/hdr.TMP"}) {
    HttpAnswer r = Curl("--path-as-is " + Quote(Url(path)));
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("iCnt"), std::string::npos) << path;
  }
  EXPECT_EQ(ReadFile(root() + "/page.ini"), before) << "no side file was expanded as a page";
  EXPECT_FALSE(PathExists(root() + "/link.ini"));
  EXPECT_EQ(Curl(Url("/sub/up/sub/other.htm")).body, "other") << "other files through links are";
}

// A page with tags whose expansion fails (the module cannot write it, error 203) is
// never sent as it is on disk, through the filter or the extension: the module's error
// response, its status included, is what the client gets.
TEST_F(ApacheHostile, FailedExpansionNeverSendsThePageSource) {
  Put("locked.htm", "<!Quivex execute>SOURCE %REMOTE_ADDR% {WRITE 'x'}");
  StartApache("event");
  // Apache's user may read the page but not write it.
  chown((root() + "/locked.htm").c_str(), 0, 0);
  chmod((root() + "/locked.htm").c_str(), geteuid() == 0 ? 0644 : 0444);
  for (const char* path : {"/locked.htm", "/scripts/quivex/locked.htm"}) {
    // A visitor through a proxy: the fixed page; one on this machine: the module's reason.
    HttpAnswer r = Curl("-H 'X-Forwarded-For: 192.0.2.7' " + Quote(Url(path)));
    HttpAnswer local = Curl(Url(path));
    for (const HttpAnswer* answer : {&r, &local}) {
      EXPECT_EQ(answer->status, 500) << path;
      EXPECT_EQ(answer->body.find("SOURCE"), std::string::npos)
          << path << ": " << answer->status << "\n" << answer->body;
      EXPECT_EQ(answer->body.find("%REMOTE_ADDR%"), std::string::npos) << path;
    }
    EXPECT_EQ(r.body.find(root()), std::string::npos) << path << ": no file path is shown";
    EXPECT_NE(local.body.find("<code>E203 Failed opening &#39;" + root() + "/locked.htm&#39;"),
              std::string::npos)
        << path << ": " << local.body;
  }
}

// Through Apache as through quivex serve: a missing page under the extension's prefix is
// the module's 404 with a fixed text, and the diagnostic page (a page that is there but
// gives nothing: its path fits no page buffer) shows a visitor who came through a proxy
// neither the page's path on disk nor the query string nor the body. A normal page is
// served after.
TEST_F(ApacheHostile, ExtensionAnswersShowNoServerPathToOutsiders) {
  const std::string longPage = std::string(150, 'd') + "/" + std::string(110, 'p') + ".htm";
  Put(longPage, "<!Quivex>%REMOTE_ADDR%");
  Put("normal.htm", "<!Quivex>normal");
  StartApache("event");
  HttpAnswer missing = Curl(Quote(Url("/scripts/quivex/no-such-page-4711.htm?token=s3cr3t")));
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("<title>Quivex Error #202</title>"), std::string::npos)
      << missing.body;
  HttpAnswer proxied = Curl("-H 'X-Forwarded-For: 192.0.2.7' --data-binary 'pass=hunter' " +
                            Quote(Url("/scripts/quivex/" + longPage + "?token=s3cr3t")));
  EXPECT_EQ(proxied.status, 500);
  EXPECT_NE(proxied.body.find("<title>Quivex Error #300</title>"), std::string::npos)
      << proxied.body;
  for (const HttpAnswer* r : {&missing, &proxied}) {
    for (const std::string& secret : {root(), std::string("s3cr3t"), std::string("hunter")})
      EXPECT_EQ(r->body.find(secret), std::string::npos) << secret << "\n" << r->body;
  }
  // The same request from this machine, not through a proxy: the page whole.
  HttpAnswer local = Curl("--data-binary 'pass=hunter' " +
                          Quote(Url("/scripts/quivex/" + longPage + "?token=s3cr3t")));
  EXPECT_EQ(local.status, 500);
  for (const std::string& shown : {root() + "/" + longPage, std::string("token=s3cr3t"),
                                   std::string("pass=hunter")})
    EXPECT_NE(local.body.find(shown), std::string::npos) << shown << "\n" << local.body;
  HttpAnswer normal = Curl(Url("/normal.htm"));
  EXPECT_EQ(normal.status, 200);
  EXPECT_NE(normal.body.find("normal"), std::string::npos);
}

// A library that cannot be loaded in the children: pages answer 503, never their source.
TEST_F(ApacheHostile, UnloadableLibraryRefusesPages) {
  Put("page.htm", "<!Quivex>SOURCE %REMOTE_ADDR%");
  Put("broken.so", "not a shared library");
  StartApache("event", "QuivexLibrary " + root() + "/broken.so\n");
  for (const char* path : {"/page.htm", "/scripts/quivex/page.htm"}) {
    HttpAnswer r = Curl(Url(path));
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(r.body.find("SOURCE"), std::string::npos) << path;
  }
  EXPECT_NE(ErrorLog().find("broken.so"), std::string::npos) << ErrorLog();
}

// A library that is not there stops the configuration test and the start.
TEST_F(ApacheHostile, MissingLibraryStopsTheStart) {
  std::string out = Shell(ApacheEnvironment() + QUIVEX_APACHE_BINARY + " -t -f /dev/null -C " +
                          Quote("LoadModule quivex_module " + std::string(QUIVEX_BIN_DIR) +
                                "/mod_quivex.so") +
                          " -C " + Quote("QuivexLibrary " + dir_.path() + "/none.so") +
                          " -C 'ServerName x' -C 'Listen 127.0.0.1:1' -C 'Mutex file:" +
                          dir_.path() + " default' -C 'PidFile " + dir_.path() + "/p'"
                          " -C 'LoadModule mpm_event_module " QUIVEX_APACHE_MODULES
                          "/mod_mpm_event.so' -C 'ErrorLog /dev/stderr' 2>&1; echo rc=$?");
  EXPECT_NE(out.find("QuivexLibrary " + dir_.path() + "/none.so cannot be read"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
}

// The visitor's text, decoded, holds CR LF pairs, a bare CR and a bare LF and goes into
// header values; a script also tries to set the response's framing.
TEST_F(ApacheHostile, HeaderCommandsNeitherSplitNorReframeTheResponse) {
  Put("hdr.htm", "<!Quivex execute nolog>{v = DECODEFORMFIELDDATA('%QUERY_STRING%')}"
                 "{ADDHEADER 'X-Add', v}{SETHEADER 'X-Set', v}body\n");
  Put("frame.htm", "<!Quivex execute nolog>{ADDHEADER 'Transfer-Encoding:', 'chunked'}"
                   "{ADDHEADER 'Content-Length:', '1'}{ADDHEADER 'Connection:', 'close'}"
                   "framed body\n");
  StartApache("event");
  const std::string query =
      "?a%0D%0AInjected:%201%0D%0A%0D%0Asmuggled%0DInjected-CR:%202%0AInjected-LF:%203";
  for (std::string path : {"/hdr.htm", "/scripts/quivex/hdr.htm"}) {
    std::string bytes = Exchange("GET " + path + query +
                                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(CountResponses(bytes), 1) << path << "\n" << bytes;
    size_t end = bytes.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << path << "\n" << bytes;
    for (const std::string& line : Lines(bytes.substr(0, end))) {
      EXPECT_EQ(line.rfind("Injected", 0), std::string::npos) << path << ": " << bytes;
      EXPECT_GE(line.find('\r'), line.size() - 1) << path << ": a bare CR in " << line;
    }
    std::string body = bytes.substr(end + 4);
    EXPECT_EQ(body.find("smuggled"), std::string::npos) << path;
    EXPECT_EQ(body.substr(body.find_first_not_of(' ')), "body\n") << path << "\n" << bytes;
  }

  // Two requests on one connection: the first answer's framing is Apache's own, so the
  // second answer follows it intact.
  std::string two = Exchange("GET /frame.htm HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /frame.htm HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(CountResponses(two), 2) << two;
  size_t end = two.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << two;
  std::string head = two.substr(0, end);
  EXPECT_EQ(HeaderValue(head + "\r\n", "Transfer-Encoding"), "") << head;
  std::string expected = std::string(23, ' ') + "framed body\n";
  EXPECT_EQ(HeaderValue(head + "\r\n", "Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(two.substr(end + 4, expected.size()), expected);
  EXPECT_EQ(two.find("HTTP/1.1 200 OK", end), end + 4 + expected.size()) << two;
}

// Sends bytes on a new connection and closes it at once, without waiting for an answer.
void SendAndVanish(int port, const std::string& bytes) {
  int fd = ConnectLoopback(port, 10);
  if (fd < 0) return;
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  close(fd);
}

// Regression: a script's headers travelled in a side file named after the context's address
// and the process id. A POST whose body failed after the script had run (3 of 100 bytes,
// then the client gone) left its side file behind, and a later visitor whose context had
// the same address got its Set-Cookie. Every request now reads only the side file its own
// expansion named, and the pool's end removes one its response never used.
TEST_F(ApacheHostile, EveryResponseCarriesOnlyTheHeadersOfItsOwnRequest) {
  Put("setc.htm", "<!Quivex execute nolog>{ADDHEADER 'Set-Cookie:', 'session=%QUERY_STRING%'}s\n");
  Put("plain.htm", "<!Quivex execute nolog>plain\n");
  StartApache("event", "ThreadsPerChild 4\n");
  for (int i = 0; i < 6; ++i)
    SendAndVanish(port(), "POST /setc.htm?first-" + std::to_string(i) +
                              " HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");

  constexpr int kClients = 6, kRounds = 20;
  std::vector<std::string> faults(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int n = 0; n < kRounds; ++n) {
        const std::string mine = "c" + std::to_string(c) + "-" + std::to_string(n);
        const bool sets = n % 2 == 0;
        const std::string method = n % 3 == 0 ? "POST" : "GET";
        std::string bytes = Exchange(method + (sets ? " /setc.htm?" + mine : " /plain.htm") +
                                     " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                                     "Connection: close\r\n\r\n");
        size_t end = bytes.find("\r\n\r\n");
        std::string head = end == std::string::npos ? bytes : bytes.substr(0, end + 2);
        int cookies = 0;
        for (const std::string& line : Lines(head)) cookies += line.rfind("Set-Cookie:", 0) == 0;
        const bool own = head.find("\r\nSet-Cookie: session=" + mine + "\r\n") != std::string::npos;
        if (bytes.rfind("HTTP/1.1 200", 0) != 0 || cookies != (sets ? 1 : 0) || (sets && !own))
          faults[size_t(c)] += mine + ":\n" + head + "\n";
      }
    });
  for (auto& t : clients) t.join();
  std::string all;
  for (const auto& f : faults) all += f;
  EXPECT_EQ(all, "");

  // The requests of the vanished clients end when Apache notices; their pools go then.
  size_t left = 0;
  for (int wait = 0; wait < 100; ++wait) {
    left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmpDir()))
      left += entry.path().extension() == ".TMP";
    if (left == 0) break;
    usleep(100 * 1000);
  }
  EXPECT_EQ(left, 0u) << "a side file outlived its request";
  EXPECT_EQ(Curl(Url("/plain.htm")).status, 200);
}

}  // namespace
