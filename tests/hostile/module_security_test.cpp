// What the module itself must refuse, tried against `quivex serve` as an outsider would:
// stored visitor data run by the extension, a page's source sent when its expansion
// fails, scripts that never end, client text taken for header lines, INI writes on
// devices and through links, and an error file that grows without end. After every
// attack a normal request is served.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace {

class ModuleSecurity : public HostileServer {
 protected:
  // The registry the server loads, with these product values ("name"=... lines).
  void WriteRegistry(const std::string& productValues) {
    WriteFile(dir_ / "registry.reg",
              ProductRegistryText(productValues));
  }
  void StartWithPages(std::vector<std::string> options = {}) {
    Start(std::move(options));
    WriteFile(root() + "/normal.htm", "<!Quivex nolog>normal %CurrentCnt%\n");
  }
  void ExpectNormalServed() {
    RawResponse r = Get(port(), "/normal.htm");
    EXPECT_EQ(r.status, 200) << r.bytes;
    EXPECT_NE(r.body.find("normal"), std::string::npos) << r.body;
  }
  std::string ErrorFile(const std::string& page) { return ReadFile(root() + "/" + page + ".err"); }
  // A body without the blanks that stand where the page's control tag was.
  static std::string Text(const RawResponse& r) {
    const size_t start = r.body.find_first_not_of(' ');
    return start == std::string::npos ? "" : r.body.substr(start);
  }
  // Lines of the header block that start with name (case as given).
  static int CountHeader(const RawResponse& r, const std::string& name) {
    int n = 0;
    for (size_t at = 0; (at = r.headers.find("\r\n" + name, at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

// Item: stored visitor data executed by the extension. A visitor's User-Agent lands in the
// page's .ini and .log as sent; the extension must not run those files, in any spelling,
// nor a page's data file that a script wrote from a form value, nor a link to any of them.
TEST_F(ModuleSecurity, ExtensionNeverRunsSideFilesOrStoredData) {
  StartWithPages();
  WriteFile(root() + "/counter.htm", "<!Quivex>visit %CurrentCnt%\n");
  WriteFile(root() + "/form.htm",
            "<!Quivex execute>{WRITEINIORREG('" + root() +
                "/data.ini', 'Form', 'v', DECODEFORMFIELDDATA(GETFORMFIELD('v', '%QUERY_STRING%')))}"
                "saved");
  const std::string script = "{WRITE 6*7}{FILE '/etc/passwd'}";
  ASSERT_EQ(Get(port(), "/counter.htm", "User-Agent: " + script + "\r\n").status, 200);
  ASSERT_EQ(Get(port(), "/counter.htm?x", "User-Agent: " + script + "\r\n").status, 200);
  ASSERT_EQ(Get(port(), "/form.htm?v=%7BWRITE%206*7%7D").status, 200);
  ASSERT_NE(ReadFile(root() + "/counter.log").find("{WRITE 6*7}"), std::string::npos);
  ASSERT_NE(ReadFile(root() + "/data.ini").find("WRITE"), std::string::npos);
  WriteFile(root() + "/counter.err", "[1]\nW106=" + script + "\n");
  ASSERT_EQ(symlink("counter.ini", (root() + "/inilink.htm").c_str()), 0);
  ASSERT_EQ(symlink("counter.log", (root() + "/loglink.htm").c_str()), 0);
  for (const char* target :
       {"/scripts/quivex/counter.log/", "/scripts/quivex/counter.log", "/scripts/quivex/counter.ini/",
        "/scripts/quivex/counter.ini/.", "/scripts/quivex/counter.ini//", "/scripts/quivex/counter.err/",
        "/scripts/quivex/COUNTER.LOG/", "/scripts/quivex/data.ini/", "/scripts/quivex/inilink.htm",
        "/scripts/quivex/loglink.htm", "/scripts/quivex/./counter.log/"}) {
    RawResponse r = Get(port(), target);
    EXPECT_TRUE(r.status == 403 || r.status == 404) << target << "\n" << r.bytes;
    EXPECT_EQ(r.body.find("42"), std::string::npos) << target << ": stored data ran";
    EXPECT_EQ(r.body.find("root:"), std::string::npos) << target;
  }
  RawResponse page = Get(port(), "/scripts/quivex/counter.htm");
  EXPECT_EQ(page.status, 200) << page.bytes;
  EXPECT_NE(page.body.find("visit"), std::string::npos);
  ExpectNormalServed();
}

// Item: a server path in a public page. A missing page under the extension's prefix was
// answered 200 with the diagnostic page, which showed the site's path on disk. It is 404
// with a fixed text now; the diagnostic page (a page that is there but gave nothing: here
// a path that fits no page buffer) is 500, and a visitor from elsewhere (an address the
// trusted proxy forwards, or anyone through a proxy) sees it without the page's path, the
// query string and the body. A visitor on this machine sees it whole.
TEST_F(ModuleSecurity, ExtensionAnswersShowNoServerPathToOutsiders) {
  StartWithPages({"--trusted-proxy", "127.0.0.1"});
  const std::string longPage = "/" + std::string(150, 'd') + "/" + std::string(110, 'p') + ".htm";
  std::filesystem::create_directories(root() + "/" + std::string(150, 'd'));
  WriteFile(root() + longPage, "<!Quivex>%REMOTE_ADDR%");
  const std::string realRoot = std::filesystem::canonical(root()).string();
  const std::string outsider = "X-Forwarded-For: 192.0.2.7\r\n";
  for (const std::string& headers : {std::string(), outsider}) {
    RawResponse missing = Get(port(), "/scripts/quivex/no-such-page-4711.htm?token=s3cr3t", headers);
    EXPECT_EQ(missing.status, 404) << missing.bytes;
    EXPECT_NE(missing.body.find("<title>Quivex Error #202</title>"), std::string::npos);
    EXPECT_EQ(missing.body.find(realRoot), std::string::npos) << missing.body;
    EXPECT_EQ(missing.body.find("s3cr3t"), std::string::npos) << missing.body;
  }
  const std::string post = "POST /scripts/quivex" + longPage + "?token=s3cr3t HTTP/1.1\r\n"
                           "Host: 127.0.0.1\r\nContent-Length: 11\r\nConnection: close\r\n";
  RawResponse remote = Exchange(port(), post + outsider + "\r\npass=hunter");
  EXPECT_EQ(remote.status, 500) << remote.bytes;
  EXPECT_NE(remote.body.find("<title>Quivex Error #300</title>"), std::string::npos);
  for (const std::string& secret : {realRoot, std::string("s3cr3t"), std::string("hunter")})
    EXPECT_EQ(remote.body.find(secret), std::string::npos) << secret << "\n" << remote.body;
  EXPECT_NE(remote.body.find("<tr><th>lpszPathInfo<td>" + longPage), std::string::npos)
      << "the URL the visitor asked for is shown";

  RawResponse local = Exchange(port(), post + "\r\npass=hunter");
  EXPECT_EQ(local.status, 500) << local.bytes;
  for (const std::string& shown : {realRoot + longPage, std::string("token=s3cr3t"),
                                   std::string("pass=hunter")})
    EXPECT_NE(local.body.find(shown), std::string::npos) << shown << "\n" << local.body;
  ExpectNormalServed();
}

// Item: part of a name taken for an expandable extension. Downloads whose extension is only
// a piece of an entry of ".htm,.html,.stm,.shtm,.shtml" (".sh" of ".shtml", ".ht" of
// ".htm", ...) were expanded through the filter, got a .ini, .log and .err, and ran under
// the extension. They are sent byte for byte, get no side files, and the extension
// refuses them as any other file that is no page; so is page.HTM, whose extension is not
// ".htm" on this system.
TEST_F(ModuleSecurity, DownloadsWhoseExtensionIsPartOfAnEntryAreSentByteForByte) {
  StartWithPages();
  const std::string download = "echo \"${HOME}\" 100% {WRITE 6*7}\n";
  std::filesystem::create_directories(root() + "/dl");
  for (const char* name : {"tool.sh", "a.h", "a.s", "a.ht", "a.st", "a.sht", "page.HTM"}) {
    SCOPED_TRACE(name);
    const std::string file = root() + "/dl/" + name, stem = file.substr(0, file.rfind('.'));
    WriteFile(file, download);
    RawResponse sent = Get(port(), std::string("/dl/") + name);
    EXPECT_EQ(sent.status, 200) << sent.bytes;
    EXPECT_EQ(sent.body, download);
    RawResponse run = Get(port(), std::string("/scripts/quivex/dl/") + name);
    EXPECT_EQ(run.status, 404) << run.bytes;
    EXPECT_NE(run.body.find("<title>Quivex Error #302</title>"), std::string::npos) << run.body;
    EXPECT_EQ(run.body.find("42"), std::string::npos) << run.body;
    for (const char* side : {".ini", ".log", ".err"})
      EXPECT_FALSE(PathExists(stem + side)) << side;
  }
  ExpectNormalServed();
}

// Root may write any file: an immutable one stays unwritable even for it. False when the
// file system or the process cannot make it so.
bool MakeUnwritable(const std::string& path, bool on) {
  if (geteuid() != 0) return chmod(path.c_str(), on ? 0444 : 0644) == 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// Item: a page's script source sent when its expansion fails. A page the server cannot
// open for writing (error 203) is answered with the error page and status 500, without
// the source; a visitor from elsewhere (here: through a proxy) sees no path, a visitor on
// this machine the module's message and what to do. A file with nothing to expand is
// still sent as it is.
TEST_F(ModuleSecurity, PageThatCannotBeExpandedIsNeverSentAsItsSource) {
  StartWithPages();
  const std::string source = "<!Quivex execute>{FILE '/etc/passwd'}secret-source\n";
  WriteFile(root() + "/script.htm", source);
  WriteFile(root() + "/plain.htm", "plain page, 50% off\n");
  const bool unwritable = MakeUnwritable(root() + "/script.htm", true) &&
                          MakeUnwritable(root() + "/plain.htm", true);
  if (!unwritable) {
    MakeUnwritable(root() + "/script.htm", false);
    GTEST_SKIP() << "no way here to make a file unwritable for the server";
  }
  const std::string outsider = "X-Forwarded-For: 203.0.113.9\r\n";
  RawResponse script = Get(port(), "/script.htm", outsider);
  RawResponse viaExtension = Get(port(), "/scripts/quivex/script.htm", outsider);
  RawResponse localScript = Get(port(), "/script.htm");
  RawResponse localViaExtension = Get(port(), "/scripts/quivex/script.htm");
  RawResponse plain = Get(port(), "/plain.htm");
  MakeUnwritable(root() + "/script.htm", false);
  MakeUnwritable(root() + "/plain.htm", false);
  const std::string why = "<code>E203 Failed opening &#39;" + root() +
                          "/script.htm&#39; in Quivexpand()</code>";
  for (const RawResponse* r : {&script, &viaExtension, &localScript, &localViaExtension}) {
    const bool local = r == &localScript || r == &localViaExtension;
    SCOPED_TRACE(local ? "local visitor" : "visitor through a proxy");
    EXPECT_EQ(r->status, 500) << r->bytes;
    EXPECT_NE(r->body.find("<title>Quivex Error #203</title>"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("secret-source"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("{FILE"), std::string::npos);
    if (local) {
      EXPECT_NE(r->body.find(why), std::string::npos) << r->body;
      EXPECT_NE(r->body.find("give the server&#39;s user write access"), std::string::npos)
          << r->body;
    } else {
      EXPECT_EQ(r->body.find(root()), std::string::npos) << "no path for the visitor";
    }
  }
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "plain page, 50% off\n");
  ExpectNormalServed();
}

// Item: endless pages. With MaxScriptSeconds 1, four nested WHILEs at the default loop
// limit (17.85 million passes) and a loop without limit stop after a second with error
// 267, and what they wrote is sent.
TEST_F(ModuleSecurity, ScriptsStopAtTheirWallClockBudget) {
  WriteRegistry("\"MaxScriptSeconds\"=dword:00000001\n");
  StartWithPages();
  WriteFile(root() + "/nested.htm",
            "<!Quivex execute>before {a=0}{WHILE a < 65}{b=0}{WHILE b < 65}{c=0}{WHILE c < 65}"
            "{d=0}{WHILE d < 65}{d=d+1}{ENDWHILE}{c=c+1}{ENDWHILE}{b=b+1}{ENDWHILE}{a=a+1}"
            "{ENDWHILE}after");
  WriteFile(root() + "/endless.ini", "[Exec]\niMaxLoop=-1\n");
  WriteFile(root() + "/endless.htm", "<!Quivex execute>before {WHILE 1}{ENDWHILE}after");
  for (const char* page : {"nested", "endless"}) {
    const auto start = std::chrono::steady_clock::now();
    RawResponse r = Get(port(), std::string("/") + page + ".htm", "", 30);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 200) << page << "\n" << r.bytes;
    EXPECT_NE(r.body.find("before"), std::string::npos) << page;
    EXPECT_EQ(r.body.find("after"), std::string::npos) << page << ": the run goes no further";
    EXPECT_LT(took, std::chrono::seconds(10)) << page;
    EXPECT_NE(ErrorFile(page).find("E267=Script stopped after 1 seconds"), std::string::npos)
        << ErrorFile(page);
    ExpectNormalServed();
  }
}

// Item: client text inside a header value taken for the header block's own lines. A
// query "Content-Length: 0" echoed into a header value stays a value; a script-built
// header name with a blank is refused (E287), so no Set-Cookie line appears.
TEST_F(ModuleSecurity, ClientTextNeverBecomesAHeaderLine) {
  StartWithPages();
  WriteFile(root() + "/echo.htm",
            "<!Quivex execute nolog>{HEADER 'X-Echo', '%QUERY_STRING%'}"
            "{SETHEADER 'Type', DECODEFORMFIELDDATA('%QUERY_STRING%')}body of the page");
  WriteFile(root() + "/name.htm",
            "<!Quivex execute nolog>{HEADER DECODEFORMFIELDDATA('%QUERY_STRING%'), 'evil=1'}page");
  for (const char* query : {"Content-Length:%200", "content-length:%200"}) {
    RawResponse r = Get(port(), std::string("/echo.htm?") + query);
    EXPECT_EQ(r.status, 200) << r.bytes;
    EXPECT_EQ(Text(r), "body of the page") << query;
    EXPECT_EQ(CountHeader(r, "Content-Length:"), 1) << r.headers;
    EXPECT_EQ(CountHeader(r, "Content-Type:"), 1) << r.headers;
    EXPECT_NE(r.headers.find("\r\nX-Echo: " + std::string(query) + "\r\n"), std::string::npos)
        << r.headers;
  }
  RawResponse named = Get(port(), "/name.htm?X%20Set-Cookie");
  EXPECT_EQ(named.status, 200);
  EXPECT_EQ(Text(named), "page");
  EXPECT_EQ(named.headers.find("Set-Cookie"), std::string::npos) << named.headers;
  EXPECT_NE(ErrorFile("name").find("E287=HEADER command failed -  cannot add 'X Set-Cookie'"),
            std::string::npos) << ErrorFile("name");
  ExpectNormalServed();
}

// Item: INI writes on things that are not files, and side files through links. A device
// node stays a device node, /dev/zero's numbers are refused at once, and a page's .log and
// .ini that are links to a file outside the root leave that file as it was.
TEST_F(ModuleSecurity, IniFilesAreRegularFilesAndSideFilesAreNeverLinks) {
  StartWithPages();
  const std::string null = root() + "/null.ini", zero = root() + "/zero.ini";
  const bool devices = mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                       mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  if (!devices) {  // not root: named pipes are the other files that are no files
    ASSERT_EQ(mkfifo(null.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(zero.c_str(), 0644), 0);
  }
  WriteFile(root() + "/write.htm",
            "<!Quivex execute nolog>{WRITE WRITEINIORREG('" + null + "', 'S', 'k', 'v')}");
  WriteFile(root() + "/read.htm",
            "<!Quivex execute nolog>{WRITE READINIORREG('" + zero + "', 'S', 'k', 'none', &r), r}");
  const auto start = std::chrono::steady_clock::now();
  RawResponse written = Get(port(), "/write.htm"), read = Get(port(), "/read.htm");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(written.status, 200) << written.bytes;
  EXPECT_EQ(Text(written), "0");
  EXPECT_EQ(read.status, 200) << read.bytes;
  EXPECT_EQ(Text(read), "4none");
  struct stat st{};
  ASSERT_EQ(lstat(null.c_str(), &st), 0);
  EXPECT_EQ(devices ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode), true) << "nothing replaced";
  for (const auto& [page, file] : {std::pair{"write", null}, std::pair{"read", zero}})
    EXPECT_NE(ErrorFile(page).find("E288='" + file + "' is not a regular file"),
              std::string::npos) << ErrorFile(page);

  const std::string victim = dir_ / "victim.txt";
  WriteFile(victim, "[LastAccess]\niCnt=99\n");
  WriteFile(root() + "/linked.htm", "<!Quivex>count %CurrentCnt%\n");
  for (const char* side : {"/linked.log", "/linked.ini"})
    ASSERT_EQ(symlink(victim.c_str(), (root() + side).c_str()), 0);
  RawResponse linked = Get(port(), "/linked.htm", "User-Agent: evil\r\n");
  EXPECT_EQ(linked.status, 200);
  EXPECT_EQ(ReadFile(victim), "[LastAccess]\niCnt=99\n");
  EXPECT_NE(ErrorFile("linked").find("E208="), std::string::npos) << ErrorFile("linked");
  ExpectNormalServed();
}

// Item: the error file grows without end. With a log limit of 1 KB, 100 visits that each
// report a warning leave an error file of about that size, zapped with information 10.
TEST_F(ModuleSecurity, ErrorFileStaysWithinThePagesLogLimit) {
  StartWithPages();
  WriteFile(root() + "/warn.ini", "[Log]\niMaxLogFileSize=1\n");
  WriteFile(root() + "/warn.htm", "<!Quivex>%NoSuchTag% %CurrentCnt%\n");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Get(port(), "/warn.htm").status, 200);
  const std::string err = ErrorFile("warn");
  EXPECT_LT(err.size(), 1024u + 256u) << err.size();
  EXPECT_NE(err.find("I010=The error file "), std::string::npos);
  EXPECT_NE(err.find("W106=Tag %NoSuchTag% is unknown"), std::string::npos);
  ExpectNormalServed();
}

}  // namespace
