// The client address behind a reverse proxy: X-Forwarded-For is believed only on a
// connection from a trusted proxy, and only up to the first hop that is not trusted.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <netinet/in.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "forwarded_for.h"
#include "serve_fixture.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(ForwardedFor, TheRightMostUntrustedEntryIsTheClient) {
  const TrustedProxies proxies({"127.0.0.2", "10.0.0.0/8", "fd00::/8"});
  struct Case {
    const char* peer;
    Headers headers;
    const char* client;
  };
  const Case cases[] = {
      {"127.0.0.2", {{"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7"},
      {"127.0.0.2", {}, "127.0.0.2"},  // no header: the proxy itself
      // A forged entry left of the proxy's own: the proxy's entry names the client.
      {"127.0.0.2", {{"X-Forwarded-For", "6.6.6.6, 203.0.113.7"}}, "203.0.113.7"},
      // Trusted hops are skipped, right to left.
      {"127.0.0.2", {{"X-Forwarded-For", "6.6.6.6, 203.0.113.7, 10.1.2.3"}}, "203.0.113.7"},
      {"127.0.0.2", {{"x-forwarded-for", "6.6.6.6"}, {"X-Forwarded-For", "203.0.113.7 , 10.9.9.9"}},
       "203.0.113.7"},
      // Every entry trusted: the left-most.
      {"127.0.0.2", {{"X-Forwarded-For", "10.0.0.1, 10.0.0.2"}}, "10.0.0.1"},
      // Garbage ends the walk at the trusted hop that passed it on.
      {"127.0.0.2", {{"X-Forwarded-For", "<script>"}}, "127.0.0.2"},
      {"127.0.0.2", {{"X-Forwarded-For", "6.6.6.6, junk, 10.0.0.5"}}, "10.0.0.5"},
      {"127.0.0.2", {{"X-Forwarded-For", ""}}, "127.0.0.2"},
      {"127.0.0.2", {{"X-Forwarded-For", "203.0.113.7:4711"}}, "127.0.0.2"},
      {"127.0.0.2", {{"X-Forwarded-For", "::ffff:198.51.100.1"}}, "198.51.100.1"},
      {"fd00::1", {{"X-Forwarded-For", "2001:db8::5"}}, "2001:db8::5"},
      // From a peer that is not trusted the header counts for nothing.
      {"127.0.0.1", {{"X-Forwarded-For", "6.6.6.6"}}, "127.0.0.1"},
      {"11.0.0.1", {{"X-Forwarded-For", "6.6.6.6"}}, "11.0.0.1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxies.ClientAddress(c.peer, c.headers), c.client)
        << c.peer << " " << (c.headers.empty() ? "" : c.headers.back().second);
  EXPECT_EQ(TrustedProxies().ClientAddress("127.0.0.2", {{"X-Forwarded-For", "6.6.6.6"}}),
            "127.0.0.2");
}

TEST(ForwardedFor, ProxyAddressesAndRanges) {
  for (const char* good : {"127.0.0.1", "10.0.0.0/8", "0.0.0.0/0", "::1", "fd00::/8", "1.2.3.4/32"})
    EXPECT_TRUE(ParseTrustedProxy(good, nullptr)) << good;
  for (const char* bad : {"", "localhost", "1.2.3.4/33", "::1/129", "1.2.3.4/", "1.2.3.4/x", "1.2.3"})
    EXPECT_FALSE(ParseTrustedProxy(bad, nullptr)) << bad;
  const TrustedProxies proxies({"192.168.4.0/22"});
  EXPECT_TRUE(proxies.Contains("192.168.7.255"));
  EXPECT_FALSE(proxies.Contains("192.168.8.0"));
  EXPECT_FALSE(proxies.Contains("::ffff:192.168.8.0"));
  EXPECT_TRUE(proxies.Contains("::ffff:192.168.5.1"));
}

// A free TCP port on the loopback address, for a server that cannot be told port 0.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Replaces the one occurrence of `from` in `text`; false when there is none.
bool ReplaceOnce(std::string* text, const std::string& from, const std::string& to) {
  size_t at = text->find(from);
  if (at == std::string::npos) return false;
  text->replace(at, from.size(), to);
  return true;
}

// The nginx site of docs/deployment.md as it is written there (the indented block after
// its "# /etc/nginx/sites-available/quivex" line), with the test's ports: the server on
// `serverPort`, nginx listening on 127.0.0.1:`port` and connecting from 127.0.0.2. Empty
// when the recipe is not found in that shape.
std::string DocumentedNginxSite(const std::string& serverPort, const std::string& port) {
  std::istringstream doc(ReadFile(std::string(QUIVEX_SOURCE_DIR) + "/docs/deployment.md"));
  std::string line, site;
  bool inside = false;
  while (std::getline(doc, line)) {
    if (!inside) {
      inside = line == "    # /etc/nginx/sites-available/quivex";
      continue;
    }
    if (!line.starts_with("    ")) break;
    site += line.substr(4) + "\n";
  }
  if (!ReplaceOnce(&site, "server 127.0.0.1:8080;", "server 127.0.0.1:" + serverPort + ";") ||
      !ReplaceOnce(&site, "listen 80;", "listen 127.0.0.1:" + port + ";") ||
      !ReplaceOnce(&site, "proxy_pass http://quivex;", "proxy_pass http://quivex; proxy_bind 127.0.0.2;"))
    return "";
  return site;
}

// Debian's nginx in front of quivex serve, both on loopback, with the site that
// docs/deployment.md gives (HTTP/1.1 to an upstream of kept-alive connections); nginx
// connects from 127.0.0.2, the one trusted proxy.
class BehindNginx : public ServeTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/sbin/nginx"))
      GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh installs it)";
    StartServer("--trusted-proxy 127.0.0.2");
    std::filesystem::create_directories(dir_ / "nginx/logs");
    for (int attempt = 0; attempt < 3 && nginxPort_.empty(); ++attempt) StartNginx();
    ASSERT_FALSE(nginxPort_.empty()) << ReadFile(dir_ / "nginx/error.log");
  }
  void TearDown() override {
    std::string pid = ReadFile(dir_ / "nginx/nginx.pid");
    if (!pid.empty()) Shell("kill -QUIT " + pid + " 2>/dev/null");
    for (int i = 0; i < 100 && PathExists(dir_ / "nginx/nginx.pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ServeTest::TearDown();
  }

  void StartNginx() {
    std::string port = std::to_string(FreePort());
    std::string prefix = dir_ / "nginx";
    std::string site = DocumentedNginxSite(Port(), port);
    ASSERT_FALSE(site.empty()) << "docs/deployment.md has no nginx site in the expected shape";
    WriteFile(prefix + "/nginx.conf",
              "daemon on;\nworker_processes 1;\npid " + prefix + "/nginx.pid;\n"
              "error_log " + prefix + "/error.log;\n"
              "events { worker_connections 64; }\n"
              "http {\n"
              "  access_log off;\n"
              "  client_body_temp_path " + prefix + "/body;\n"
              "  proxy_temp_path " + prefix + "/proxy;\n"
              "  fastcgi_temp_path " + prefix + "/fastcgi;\n"
              "  uwsgi_temp_path " + prefix + "/uwsgi;\n"
              "  scgi_temp_path " + prefix + "/scgi;\n" +
              site + "}\n");
    Shell("/usr/sbin/nginx -p " + Quote(prefix) + " -c " + Quote(prefix + "/nginx.conf") +
          " 2>>" + Quote(prefix + "/error.log"));
    for (int i = 0; i < 100; ++i) {
      if (PathExists(prefix + "/nginx.pid")) {
        nginxPort_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string ThroughNginx(const std::string& path) { return "http://127.0.0.1:" + nginxPort_ + path; }

  std::string nginxPort_;
};

TEST_F(BehindNginx, PagesCountersAndLogsSeeTheVisitorNotTheProxy) {
  WriteFile(root() + "/who.htm", "<!Quivex>[%REMOTE_ADDR%] [%CurrentClientIPAddress%]");
  // The visitor connects to nginx from 127.0.0.3 and forges an entry of its own.
  CurlResult r = Curl("--interface 127.0.0.3 -H 'X-Forwarded-For: 6.6.6.6' " +
                      ThroughNginx("/who.htm"));
  ASSERT_EQ(r.status, 200) << ReadFile(dir_ / "nginx/error.log");
  EXPECT_EQ(r.body, std::string(9, ' ') + "[127.0.0.3] [127.0.0.3]");
  EXPECT_NE(ReadFile(root() + "/who.ini").find("cIP=127.0.0.3"), std::string::npos)
      << ReadFile(root() + "/who.ini");
  EXPECT_NE(ReadFile(root() + "/who.log").find("127.0.0.3"), std::string::npos);
  EXPECT_EQ(ReadFile(root() + "/who.log").find("6.6.6.6"), std::string::npos);
  // The server's own access-log line is written after the answer has gone out: wait for it.
  std::string output;
  for (int i = 0; i < 200; ++i) {
    output = ServerOutput();
    if (output.find("127.0.0.3 - - [") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(output.find("127.0.0.3 - - ["), std::string::npos) << output;

  // The same page straight from an untrusted peer: its header is ignored.
  CurlResult direct = Curl("-H 'X-Forwarded-For: 6.6.6.6' " + Url("/who.htm"));
  EXPECT_EQ(direct.body, std::string(9, ' ') + "[127.0.0.1] [127.0.0.1]");
}

// Established TCP connections from the address `from` to the local port `port`, as the
// kernel lists them (/proc/net/tcp: addresses in hex, in the byte order of the machine).
int EstablishedConnections(const std::string& from, const std::string& port) {
  in_addr address{};
  if (inet_pton(AF_INET, from.c_str(), &address) != 1) return -1;
  char remote[16];
  std::snprintf(remote, sizeof remote, "%08X:", address.s_addr);
  char local[8];
  std::snprintf(local, sizeof local, ":%04X", std::stoi(port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state;
    fields >> slot >> localAddress >> remoteAddress >> state;
    if (localAddress.ends_with(local) && remoteAddress.starts_with(remote) && state == "01")
      ++count;
  }
  return count;
}

// nginx speaks HTTP/1.1 to the server and keeps the connection for the next request: one
// connection serves both, and stays open between them.
TEST_F(BehindNginx, UpstreamConnectionsAreHttp11AndKeptAlive) {
  WriteFile(root() + "/protocol.htm", "<!Quivex>%SERVER_PROTOCOL%");
  for (int i = 0; i < 2; ++i) {
    CurlResult r = Curl(ThroughNginx("/protocol.htm"));
    ASSERT_EQ(r.status, 200) << ReadFile(dir_ / "nginx/error.log");
    EXPECT_EQ(r.body, std::string(9, ' ') + "HTTP/1.1");
  }
  EXPECT_EQ(EstablishedConnections("127.0.0.2", Port()), 1);
}

// The counters' ignore patterns apply to the forwarded visitor, not to the proxy.
TEST_F(ServeTest, IgnoredAddressesAreTheVisitorsBehindATrustedProxy) {
  StartServer("--trusted-proxy=127.0.0.2");
  WriteFile(root() + "/count.htm", "<!Quivex>%CurrentCnt%");
  const std::string fromProxy = "--interface 127.0.0.2 -H 'X-Forwarded-For: 10.1.2.3' ";
  WriteFile(root() + "/count.ini", "[Log]\ncIgnoreAddress=10.1.*.*\n");
  EXPECT_EQ(Curl(fromProxy + Url("/count.htm")).body, std::string(9, ' ') + "0");
  WriteFile(root() + "/count.ini", "[Log]\ncIgnoreAddress=127.*.*.*\n");
  EXPECT_EQ(Curl(fromProxy + Url("/count.htm")).body, std::string(9, ' ') + "1");
  EXPECT_NE(ReadFile(root() + "/count.ini").find("cIP=10.1.2.3"), std::string::npos);
}

}  // namespace
