// quivex serve --dev and --debug end to end: the panel after the page's own markup, the
// reserved path that only --dev serves, the event stream that says when to reload, the
// loopback-only listening, and the console lines on stderr (with syslog unreachable, the
// messages it would have had as well).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "serve_fixture.h"

namespace {

const std::string kBroken =
    "<!Quivex execute>\n"
    "<!DOCTYPE html>\n"
    "<html><head><title>Broken</title></head>\n"
    "<body>\n"
    "<p>Hello {WRITE SHOUT('x')}</p>\n"
    "<p>still here</p>\n"
    "{IF 1}\n"
    "<p>never closed</p>\n"
    "</body></html>\n";
// What the page itself expands to: the control tag blanked, the rest up to the unclosed IF.
const std::string kBrokenExpanded = std::string(17, ' ') +
                                    "\n<!DOCTYPE html>\n<html><head><title>Broken</title></head>\n"
                                    "<body>\n<p>Hello </p>\n<p>still here</p>\n";

class DevServeTest : public ServeTest {
 protected:
  void WriteRegistry(const std::string& productValues) {
    std::filesystem::create_directories(dir_ / "tmp");
    WriteFile(dir_ / "registry.reg",
              ProductRegistryText("\"TempDir\"=\"" + (dir_ / "tmp") + "/\"\n" +
                                  productValues));
  }
  std::string ServerErrors() const { return ReadFile(dir_ / "serve.err"); }
  // The reload script's view of a page's answer.
  static std::string ViewOf(const std::string& body) {
    std::smatch m;
    return std::regex_search(body, m, std::regex("data-view=\"([^\"]+)\"")) ? m[1].str() : "";
  }
  // Opens the view's event stream in the background; its bytes go to events().
  void OpenEvents(const std::string& view) {
    std::filesystem::remove(dir_ / "events.out");
    Shell("(curl -s -N --max-time 8 " + Quote(Url("/.quivex-dev/events?view=" + view)) + " >" +
          Quote(dir_ / "events.out") + " &) ; sleep 0.5");
  }
  std::string Events() const { return ReadFile(dir_ / "events.out"); }
  // Waits up to seconds for the event stream to say reload.
  bool ReloadSaid(double seconds) {
    for (int i = 0; i < int(seconds * 20); ++i) {
      if (Events().find("event: reload\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

// The page's own text comes first, unchanged; then the panel with each message, its line
// and column, and lint's findings; then the reload script. The length is the body's.
TEST_F(DevServeTest, PanelFollowsThePagesOwnMarkup) {
  WriteRegistry("");
  StartServer("--dev");
  WriteFile(root() + "/broken.htm", kBroken);
  WriteFile(root() + "/good.htm", "<!Quivex execute><p>{WRITE 'fine'}</p>\n");
  CurlResult broken = Curl(Url("/broken.htm"));
  EXPECT_EQ(broken.status, 200);
  EXPECT_EQ(broken.body.substr(0, kBrokenExpanded.size()), kBrokenExpanded) << broken.body;
  EXPECT_EQ(HeaderValue(broken.headers, "Content-Length"), std::to_string(broken.body.size()));
  const std::string panel = broken.body.substr(kBrokenExpanded.size());
  for (const char* item :
       {"data-id=\"W152\" data-line=\"5\" data-column=\"10\"",
        "data-id=\"E273\" data-line=\"5\" data-column=\"10\"",
        "data-id=\"E251\" data-line=\"7\" data-column=\"1\"",
        "data-id=\"L202\" data-line=\"5\" data-column=\"17\"", "broken.htm:7:1",
        "Unknown function &#39;SHOUT&#39;", "<script src=\"/.quivex-dev/reload.js\""})
    EXPECT_NE(panel.find(item), std::string::npos) << item << "\n" << panel;
  EXPECT_EQ(panel.find(root()), std::string::npos) << "the path below the root only";

  // No message, but the script stopped before the end of the page: the panel says where,
  // and from which line the page was not sent.
  WriteFile(root() + "/stops.htm", "<!Quivex execute><p>a</p>\n{IF 1}{EXIT}{ENDIF}\n</body></html>\n");
  CurlResult stops = Curl(Url("/stops.htm"));
  EXPECT_NE(stops.body.find("data-id=\"stop\" data-line=\"2\" data-column=\"7\""),
            std::string::npos)
      << stops.body;
  EXPECT_NE(stops.body.find("EXIT or RETURN stopped the script: the rest of the page, from line "
                            "3, was not sent"),
            std::string::npos)
      << stops.body;

  // No messages: no panel, but the reload script.
  CurlResult good = Curl(Url("/good.htm"));
  EXPECT_EQ(good.body.substr(0, 28), std::string(17, ' ') + "<p>fine</p>");
  EXPECT_EQ(good.body.find("quivex-dev-panel"), std::string::npos);
  EXPECT_FALSE(ViewOf(good.body).empty()) << good.body;
  // A POST's answer does not reload itself (a reload would send the form again).
  CurlResult posted = Curl("--data 'a=1' " + Url("/scripts/quivex/broken.htm"));
  EXPECT_NE(posted.body.find("data-id=\"E251\""), std::string::npos) << posted.body;
  EXPECT_EQ(posted.body.find("reload.js"), std::string::npos);
  // Anything but HTML is left as it is; so is a file the module does not expand.
  WriteFile(root() + "/plain.htm",
            "<!Quivex execute>{SETHEADER 'Content-Type:', 'text/plain'}{WRITE SHOUT(1)}text");
  CurlResult plain = Curl(Url("/plain.htm"));
  EXPECT_EQ(plain.body, std::string(17, ' ') + "text");
  WriteFile(root() + "/style.css", "p { color: red }");
  EXPECT_EQ(Curl(Url("/style.css")).body, "p { color: red }");
  CurlResult head = Curl("-I " + Url("/broken.htm"));  // curl writes the header as its body
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body.find("quivex-dev-panel"), std::string::npos) << head.body;
}

// The reserved path is the server's own under --dev, whatever the site holds there or
// however the path is spelt; without --dev it is a path like any other.
TEST_F(DevServeTest, ReservedPathOnlyUnderDev) {
  WriteRegistry("");
  std::filesystem::create_directories(root() + "/.quivex-dev");
  WriteFile(root() + "/.quivex-dev/reload.js", "the site's own file");
  StartServer();
  EXPECT_EQ(Curl(Url("/.quivex-dev/reload.js")).body, "the site's own file");
  EXPECT_EQ(Curl(Url("/.quivex-dev/events?view=x")).status, 404);
  StopServer();
  StartServer("--dev");
  for (const char* path : {"/.quivex-dev/reload.js", "/.QUIVEX-DEV/reload.js",
                           "/%2equivex-dev/reload.js", "/x/../.quivex-dev/reload.js"}) {
    CurlResult r = Curl("--path-as-is " + Url(path));
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_NE(r.body.find("EventSource"), std::string::npos) << path << ": " << r.body;
    EXPECT_EQ(HeaderValue(r.headers, "Content-Type"), "text/javascript; charset=utf-8");
  }
  EXPECT_EQ(Curl(Url("/.quivex-dev/other.txt")).status, 404);
}

// The event stream of a page's view says reload once the page, its .ini or a file it
// included changes; the visits themselves (which rewrite the .ini) are no change.
TEST_F(DevServeTest, EventStreamSaysReloadWhenAFileOfThePageChanges) {
  WriteRegistry("");
  StartServer("--dev");
  WriteFile(root() + "/p.htm", "<!Quivex execute>%SiteName% {FILE 'part.inc'}\n");
  WriteFile(root() + "/p.ini", "[Tags]\n%SiteName%=Example\n");
  WriteFile(root() + "/part.inc", "part one");
  struct Edit {
    const char* what;
    std::string file, text;
  };
  const Edit edits[] = {
      {"the page", root() + "/p.htm", "<!Quivex execute>%SiteName% {FILE 'part.inc'} v2\n"},
      {"its .ini", root() + "/p.ini", "[Tags]\n%SiteName%=Another\n"},
      {"an included file", root() + "/part.inc", "part two"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const std::string view = ViewOf(Curl(Url("/p.htm")).body);
    ASSERT_FALSE(view.empty());
    OpenEvents(view);
    Curl(Url("/p.htm"));  // another visit: counted in p.ini, no change of the view
    EXPECT_FALSE(ReloadSaid(1.5)) << Events();
    EXPECT_NE(Events().find("retry: 1000"), std::string::npos) << Events();
    WriteFile(edit.file, edit.text);
    EXPECT_TRUE(ReloadSaid(4)) << Events();
    EXPECT_NE(Events().find("data: " + edit.file + "\n"), std::string::npos) << Events();
  }
  // A view the server does not know (a server started anew) reloads at once.
  OpenEvents("no-such-view");
  EXPECT_TRUE(ReloadSaid(2)) << Events();
}

TEST_F(DevServeTest, ListensOnLoopbackOnlyUnlessToldOtherwise) {
  WriteRegistry("");
  StartServer("--dev");
  EXPECT_NE(ServerOutput().find("listening on loopback only"), std::string::npos)
      << ServerOutput();
  StopServer();
  const std::string quivex = Quote(std::string(QUIVEX_BIN_DIR) + "/quivex");
  const std::string refused =
      Shell("QUIVEX_REGISTRY=" + Quote(dir_ / "registry.reg") + " " + quivex + " serve --dev --root " +
            Quote(root()) + " --listen 0.0.0.0:0 2>&1; echo \"status $?\"");
  EXPECT_NE(refused.find("--dev listens only on a loopback address"), std::string::npos) << refused;
  EXPECT_NE(refused.find("status 2"), std::string::npos) << refused;
  EXPECT_NE(Shell(quivex + " serve --dev-remote --root " + Quote(root()) + " 2>&1")
                .find("--dev-remote goes with --dev"),
            std::string::npos);
  // Told otherwise, it serves, and says what that means. (The fixture finds the port of
  // 127.0.0.1 in the first line, so the address is spelled so: any address is allowed.)
  std::string serving = Shell(
      "QUIVEX_REGISTRY=" + Quote(dir_ / "registry.reg") + " timeout 2 " + quivex +
      " serve --dev --dev-remote --root " + Quote(root()) + " --listen 0.0.0.0:0 2>&1");
  EXPECT_NE(serving.find("every visitor sees the panels"), std::string::npos) << serving;
}

// --debug and --dev write every message as one line naming the page, the line and the
// column, also those that went to the page's error file, which keeps its form.
TEST_F(DevServeTest, ConsoleLinesNameThePageAndTheLine) {
  WriteRegistry("\"GenerateErrFiles\"=dword:00000001\n");
  for (const char* option : {"--debug", "--dev"}) {
    SCOPED_TRACE(option);
    StartServer(option);
    WriteFile(root() + "/broken.htm", kBroken);
    Curl(Url("/broken.htm"));
    StopServer();
    const std::string page = root() + "/broken.htm";
    const std::string errors = ServerErrors();
    for (const std::string& line : {page + ":5:10: W152 Undefined variable 'SHOUT' used\n",
                                    page + ":5:10: E273 ( not expected\n",
                                    page + ":7:1: E251 Syntax: ENDIF missing\n"})
      EXPECT_NE(errors.find(line), std::string::npos) << line << errors;
    EXPECT_EQ(errors.find("***"), std::string::npos) << errors;
    const std::string err = ReadFile(root() + "/broken.err");
    EXPECT_NE(err.find("E273=( not expected"), std::string::npos) << err;
    std::filesystem::remove(root() + "/broken.err");
  }
}

// Root may write any file: an immutable one stays unwritable even for it. False when the
// file system or the process cannot make it so.
bool MakeUnwritable(const std::string& path, bool on) {
  if (geteuid() != 0) return chmod(path.c_str(), on ? 0444 : 0644) == 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// A page the server cannot write: the error page, status 500. Under --dev the panel after
// it gives the module's message to every visitor, also one through a proxy, whom the
// module's own page tells nothing.
TEST_F(DevServeTest, TheErrorPageOfAnUnwritablePageSaysWhy) {
  WriteRegistry("");
  StartServer("--dev");
  const std::string page = root() + "/locked.htm";
  WriteFile(page, "<!Quivex execute>{WRITE 'x'} secret source\n");
  if (!MakeUnwritable(page, true)) GTEST_SKIP() << "no way here to make a file unwritable";
  CurlResult proxied = Curl("-H 'X-Forwarded-For: 203.0.113.9' " + Url("/locked.htm"));
  CurlResult local = Curl(Url("/locked.htm"));
  MakeUnwritable(page, false);
  for (const CurlResult* r : {&proxied, &local}) {
    EXPECT_EQ(r->status, 500);
    EXPECT_NE(r->body.find("<title>Quivex Error #203</title>"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("secret source"), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("data-id=\"E203\""), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("Failed opening &#39;" + page + "&#39; in Quivexpand()"),
              std::string::npos)
        << r->body;
    EXPECT_EQ(HeaderValue(r->headers, "Content-Length"), std::to_string(r->body.size()));
  }
  // The module's own page: the reason for the local visitor only.
  EXPECT_NE(local.body.find("Why (shown only to a visitor on this machine)"), std::string::npos);
  EXPECT_EQ(proxied.body.find("Why (shown only"), std::string::npos) << proxied.body;
}

bool SyslogAnswers() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/log");
  const bool answers =
      fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return answers;
}

// Without an error file and without --debug a message goes to syslog; where no syslog
// daemon takes it, to quivex serve's stderr, as one console line, rather than nowhere.
TEST_F(DevServeTest, MessagesForAnUnreachableSyslogGoToStderr) {
  if (SyslogAnswers()) GTEST_SKIP() << "a syslog daemon takes the messages here";
  WriteRegistry("\"GenerateErrFiles\"=dword:00000000\n");
  StartServer();
  WriteFile(root() + "/broken.htm", kBroken);
  Curl(Url("/broken.htm"));
  StopServer();
  const std::string errors = ServerErrors();
  // Without --debug or --dev no places are looked for: the page alone.
  EXPECT_NE(errors.find(root() + "/broken.htm: E273 ( not expected\n"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find(root() + "/broken.htm: E251 Syntax: ENDIF missing\n"), std::string::npos)
      << errors;
  EXPECT_FALSE(PathExists(root() + "/broken.err"));
}

}  // namespace
