/*
 * Runs a quivex server as a child process and talks to it over loopback TCP. Start picks a port,
 * forks and executes the program, then connects again and again until the port answers; later
 * requests open their connections the same way. The state that ties the methods together is pid_:
 * positive while there is a child to reap, and -1 again after Kill, Stop or a successful
 * StopWithin, so the destructor stops only a child that is left. The methods that signal or
 * measure the process need a started one.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Binding with port 0 lets the kernel choose an unused port. getsockname reads the choice back,
// and the socket is closed so that the server can bind the port itself.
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


}  // namespace

int ConnectLoopback(int port, int timeoutSeconds) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // The limit applies to each recv on its own, not to a whole response.
  timeval timeout{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

ServerProcess::ServerProcess(std::string root, std::string registry,
                             std::vector<std::string> options)
    : root_(std::move(root)), registry_(std::move(registry)), options_(std::move(options)) {}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop();
}

void ServerProcess::Start() {
  port_ = FreeLoopbackPort();
  std::string listen = "127.0.0.1:" + std::to_string(port_);
  std::string program = std::string(QUIVEX_BIN_DIR) + "/quivex";
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies (a failed assertion under a sanitizer aborts) takes its server
    // along, rather than leaving it to hold the test's output open.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (!stderrPath_.empty()) {
      int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
    }
    std::vector<const char*> argv = {"quivex",     "serve",          "--root",
                                     root_.c_str(), "--listen",       listen.c_str(),
                                     "--registry",  registry_.c_str(), "--threads",
                                     "8",           "--quiet"};
    for (const std::string& option : options_) argv.push_back(option.c_str());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers that fork
    // copied from the test, which would otherwise run or be flushed twice.
    _exit(127);
  }
  // Up to 200 tries with 25 ms between them, so a server gets about five seconds before the
  // exception.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = ConnectLoopback(port_);
    if (fd >= 0) {
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error("quivex serve did not start on " + listen);
}

void ServerProcess::Kill() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ServerProcess::Stop() {
  kill(pid_, SIGTERM);
  // 100 polls 50 ms apart give the server about five seconds to end by itself before Kill.
  for (int waited = 0; waited < 100; ++waited) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Kill();
}

// The first check comes before the clock is looked at, so even a wait of zero polls once. On false
// pid_ is kept, and a later Stop, Kill or the destructor still reaps the child.
bool ServerProcess::StopWithin(std::chrono::milliseconds wait, int* status) {
  kill(pid_, SIGTERM);
  auto end = std::chrono::steady_clock::now() + wait;
  do {
    if (waitpid(pid_, status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

long ServerProcess::ResidentKilobytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // In a line such as "VmRSS:   5120 kB" the text after the six-character label goes to stol,
  // which skips the blanks and stops at the unit: 5120.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

HttpResult HttpRequest(int port, const std::string& method, const std::string& target,
                       const std::string& body) {
  HttpResult result;
  int fd = ConnectLoopback(port);
  if (fd < 0) return result;
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "User-Agent: reliability-test\r\nConnection: close\r\n";
  if (!body.empty())
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  // With MSG_NOSIGNAL a connection closed by the server gives a failed send instead of a SIGPIPE
  // that would end the test.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return result;
  }
  std::string response;
  char buffer[16384];
  // Reads until the server closes, as "Connection: close" asks. A timeout or error ends the loop
  // too, and the length check below then rejects a cut-off body.
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, got);
  close(fd);
  size_t headerEnd = response.find("\r\n\r\n");
  if (response.rfind("HTTP/1.1 ", 0) != 0 || headerEnd == std::string::npos) return result;
  // Complete only when the body has the announced length.
  size_t lengthAt = response.find("Content-Length: ");
  if (lengthAt == std::string::npos || lengthAt > headerEnd) return result;
  size_t length = std::stoul(response.substr(lengthAt + 16));
  // With the blank line found at 60 and a length of 5, the response must have 60 + 4 + 5 = 69
  // bytes.
  if (response.size() - headerEnd - 4 != length) return result;
  result.status = std::stoi(response.substr(9, 3));
  result.body = response.substr(headerEnd + 4);
  return result;
}
