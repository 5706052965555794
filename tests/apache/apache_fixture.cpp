/*
 * Runs a real Apache httpd with the Quivex module against a scratch directory, one server per
 * test. Setup skips the test with a reason if Apache cannot run, then prepares the directories and
 * the registry file. A start writes the configuration, forks Apache on a free loopback port and
 * polls until it accepts a connection. Requests then go through curl or as raw bytes over a
 * socket. Teardown stops the server before it searches the error log for sanitizer reports. The
 * process id is the shared state that tells whether there is a server to stop.
 */
#include "apache/apache_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/server_process.h"


namespace {

const std::string kModule = std::string(QUIVEX_BIN_DIR) + "/mod_quivex.so";
const std::string kLibrary = std::string(QUIVEX_BIN_DIR) + "/libquivex.so";

// Binding with sin_port left at zero makes the kernel pick an unused port, which getsockname reads
// back. The socket is closed so that Apache can bind that number itself.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string MpmSettings(const std::string& mpm) {
  if (mpm == "prefork")
    // Enough processes for 32 keep-alive clients without waiting for more to start.
    return "StartServers 16\nMinSpareServers 8\nMaxSpareServers 48\nServerLimit 48\n"
           "MaxRequestWorkers 48\n";
  // The threaded limits belong together: 4 processes of 25 threads give the 100 of
  // MaxRequestWorkers.
  return "StartServers 2\nServerLimit 4\nThreadsPerChild 25\nMaxRequestWorkers 100\n"
         "MinSpareThreads 25\nMaxSpareThreads 100\n";
}

// Does nothing unless run as root, since other users cannot give files away. The top directory is
// changed separately because the iterator yields only what lies below it; lchown changes a link
// itself, never the file it leads to.
void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
  if (geteuid() != 0) return;
  lchown(path.c_str(), uid, gid);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    lchown(it->path().c_str(), uid, gid);
}

}  // namespace

// Returns the first obstacle found, or an empty string when Apache can run; SetUp turns the text
// into the skip message.
std::string WhyApacheCannotRun() {
  if (!*QUIVEX_APACHE_BINARY || access(kModule.c_str(), R_OK) != 0)
    return "mod_quivex was not built: the httpd headers are missing (apt-get install "
           "apache2-dev apache2-bin)";
  if (access(QUIVEX_APACHE_BINARY, X_OK) != 0)
    return std::string("no Apache httpd at ") + QUIVEX_APACHE_BINARY +
           " (apt-get install apache2-bin)";
  std::string mpm = std::string(QUIVEX_APACHE_MODULES) + "/mod_mpm_event.so";
  if (access(mpm.c_str(), R_OK) != 0) return "Apache's modules are missing: no " + mpm;
  if (geteuid() == 0 && !getpwnam("nobody"))
    return "running as root, but there is no user nobody for Apache's children";
  return "";
}

namespace {
// Leak detection is off, and an allocation the sanitizer's allocator cannot satisfy returns null
// instead of ending the process.
constexpr const char* kSanitizerOptions = "detect_leaks=0:allocator_may_return_null=1";
}

// A prefix for a shell command, hence the space at its end; empty in a build without sanitizers.
std::string ApacheEnvironment() {
  if (!*QUIVEX_SANITIZER_RUNTIME) return "";
  return std::string("LD_PRELOAD=") + QUIVEX_SANITIZER_RUNTIME + " ASAN_OPTIONS=" +
         kSanitizerOptions + " ";
}

// Makes text one shell word. A single quote cannot stand inside single quotes, so each one closes
// the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string HeaderValue(const std::string& headers, const std::string& name) {
  std::string lowerHeaders = headers, lowerName = name + ":";
  for (char& c : lowerHeaders) c = char(tolower(static_cast<unsigned char>(c)));
  for (char& c : lowerName) c = char(tolower(static_cast<unsigned char>(c)));
  // The search starts at the last status line, so after an interim answer such as 100 Continue the
  // final answer's headers count. Lower-casing keeps every offset, so positions found in the copy
  // also fit the original, whose letter case the value keeps.
  size_t block = lowerHeaders.rfind("http/1.");
  size_t at = lowerHeaders.find("\n" + lowerName, block == std::string::npos ? 0 : block);
  if (at == std::string::npos) return "";
  size_t start = at + 1 + lowerName.size();
  size_t end = headers.find('\r', start);
  std::string value = headers.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

void ApacheTest::SetUp() {
  if (std::string why = WhyApacheCannotRun(); !why.empty()) GTEST_SKIP() << why;
  // Apache's children never run as root: as root they take the user nobody, and the
  // scratch directory (pages, side files, registry, TempDir) is handed to it.
  if (geteuid() == 0) {
    const passwd* user = getpwnam("nobody");
    // The group's name differs between systems, so two names are tried before the user's own
    // primary group. The configuration gets the group by number, which works for all three.
    const group* grp = getgrnam("nogroup");
    if (!grp) grp = getgrnam("nobody");
    serverUid_ = user->pw_uid;
    serverGid_ = grp ? grp->gr_gid : user->pw_gid;
    userLines_ = "User nobody\nGroup #" + std::to_string(serverGid_) + "\n";
  }
  chmod(dir_.path().c_str(), 0755);
  std::filesystem::create_directories(root());
  std::filesystem::create_directories(tmpDir());
  WriteRegistry("");
}

void ApacheTest::TearDown() {
  StopApache();
  // A sanitizer report of the module or the library in a child ends in the error log.
  std::string log = ErrorLog();
  EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
}

void ApacheTest::WriteRegistry(const std::string& productValues) {
  WriteFile(dir_ / "registry.reg",
            ProductRegistryText("\"TempDir\"=\"" + tmpDir() + "/\"\n" + productValues));
}

// The whole tree is handed over again after each write, so a new page and its new directories
// belong to the user that Apache's children run as.
void ApacheTest::Put(const std::string& relative, const std::string& content) {
  std::string path = root() + "/" + relative;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, content);
  HandToServerUser();
}

void ApacheTest::HandToServerUser() { ChownTree(dir_.path(), serverUid_, serverGid_); }

// FAIL leaves only this method, so a caller that must not go on without a server has to check for
// a fatal failure.
void ApacheTest::StartApache(const std::string& mpm, const std::string& moreConfig) {
  const std::string d = dir_.path(), modules = QUIVEX_APACHE_MODULES;
  port_ = FreeLoopbackPort();
  std::string config =
      "ServerRoot \"" + d + "\"\nDefaultRuntimeDir \"" + d + "\"\nPidFile \"" + d +
      "/apache.pid\"\nErrorLog \"" + d + "/error.log\"\nLogLevel warn\nMutex file:" + d +
      " default\n"
      "LoadModule mpm_" + mpm + "_module " + modules + "/mod_mpm_" + mpm + ".so\n"
      "LoadModule authz_core_module " + modules + "/mod_authz_core.so\n"
      "LoadModule mime_module " + modules + "/mod_mime.so\n"
      "LoadModule dir_module " + modules + "/mod_dir.so\n"
      "LoadModule quivex_module " + kModule + "\n" + userLines_ +
      "ServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(port_) + "\n" +
      MpmSettings(mpm) +
      "MaxConnectionsPerChild 0\nKeepAlive On\nMaxKeepAliveRequests 0\nKeepAliveTimeout 5\n"
      "TypesConfig /dev/null\nAddType text/html .htm .html\nAddType text/plain .txt\n"
      "AddType image/gif .gif\nDirectoryIndex Default.htm index.htm index.html\n"
      "DocumentRoot \"" + root() + "\"\n"
      "QuivexLibrary " + kLibrary + "\nQuivexRegistry " + d + "/registry.reg\n"
      "<Directory />\n  Require all denied\n</Directory>\n"
      "<Directory \"" + root() + "\">\n  Require all granted\n  QuivexFilter On\n</Directory>\n"
      "<Location /scripts/quivex>\n  SetHandler quivex-extension\n</Location>\n" +
      moreConfig + "\n";
  WriteFile(dir_ / "apache.conf", config);
  HandToServerUser();

  std::string conf = dir_ / "apache.conf", out = dir_ / "apache.out";
  pid_ = fork();
  if (pid_ == 0) {
    // A process group of its own: Apache ends its whole group when it stops.
    setpgid(0, 0);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    // Under the sanitizers the module and the library need their runtime loaded first;
    // Apache's own leaks at exit are not ours to report.
    if (*QUIVEX_SANITIZER_RUNTIME) {
      setenv("LD_PRELOAD", QUIVEX_SANITIZER_RUNTIME, 1);
      setenv("ASAN_OPTIONS", kSanitizerOptions, 1);
    }
    // FOREGROUND keeps Apache from detaching, so pid_ stays the server's parent process, the one
    // that waitpid and kill must reach.
    execl(QUIVEX_APACHE_BINARY, "apache2", "-f", conf.c_str(), "-DFOREGROUND",
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and buffered output copied from
    // the test process; the parent sees the exit in its polling loop.
    _exit(127);
  }
  // Up to 400 tries with pauses of 25 ms, about 10 seconds of waiting. On a timeout pid_ stays
  // set, so StopApache can still end the process.
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // The process is already reaped; its number may be reused, so StopApache must not signal it.
      pid_ = -1;
      FAIL() << "apache2 exited while starting:\n" << ReadFile(out) << ErrorLog();
    }
    int fd = ConnectLoopback(port_);
    if (fd >= 0) {
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  FAIL() << "apache2 does not answer on port " << port_ << ":\n" << ErrorLog();
}

void ApacheTest::StopApache() {
  // Makes a repeated call harmless, and matters for kill: 0 would signal the test's own process
  // group and -1 every process it may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // SIGTERM gets 200 waits of 50 ms, about 10 seconds, before SIGKILL.
  for (int waited = 0; waited < 200; ++waited) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ApacheTest::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads until the server closes the connection or recv fails, so a request that leaves keep-alive
// on also waits for the server's idle timeout. MSG_NOSIGNAL turns a closed connection into a
// failed send instead of a SIGPIPE that would end the test process.
std::string ApacheTest::Exchange(const std::string& bytes) {
  int fd = ConnectLoopback(port_, 10);
  if (fd < 0) return "";
  std::string received;
  if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
    char buffer[65536];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      received.append(buffer, size_t(got));
  }
  close(fd);
  return received;
}

// args reaches the shell as it stands, so callers must quote URLs and values with Quote.
HttpAnswer ApacheTest::Curl(const std::string& args) {
  std::string headers = dir_ / "curl.headers", body = dir_ / "curl.body";
  // Old files go first, so a failed request cannot show the previous answer's headers or body.
  std::filesystem::remove(headers);
  std::filesystem::remove(body);
  std::string status = Shell("curl -s --max-time 20 -D " + Quote(headers) + " -o " +
                             Quote(body) + " -w '%{http_code}' " + args);
  HttpAnswer answer;
  // The body goes to a file, so standard output holds only the status code; curl prints 000 when
  // no answer came, which gives 0.
  answer.status = std::atoi(status.c_str());
  answer.headers = ReadFile(headers);
  answer.body = ReadFile(body);
  return answer;
}

// Returns standard output only; the command's exit status is dropped, and a failed popen gives an
// empty string.
std::string ApacheTest::Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}
