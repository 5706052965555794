/*
 * Runs the server under test and talks to it over plain loopback sockets. A request goes out as
 * given bytes on a fresh connection, the answer is collected until the server closes or the wait
 * runs out, and Parse splits it. Start has to come before anything that needs the port. A failed
 * connection gives an empty response with status 0, not an error.
 */
#include "hostile/hostile_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

void HostileServer::Start(std::vector<std::string> options) {
  mkdir(root().c_str(), 0755);
  server_ = std::make_unique<ServerProcess>(root(), dir_ / "registry.reg", std::move(options));
  // The redirection has to be set before the process is started.
  if (!server_stderr_.empty()) server_->SendStderrTo(server_stderr_);
  server_->Start();
}


RawResponse Parse(std::string bytes) {
  RawResponse r;
  r.bytes = std::move(bytes);
  size_t end = r.bytes.find("\r\n\r\n");
  // Without a status line and a complete header block, status stays 0 and only bytes is filled.
  if (r.bytes.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return r;
  // "HTTP/1.1 " is 9 characters long, so the three status digits start at offset 9.
  r.status = std::stoi(r.bytes.substr(9, 3));
  r.headers = r.bytes.substr(0, end);
  r.body = r.bytes.substr(end + 4);
  return r;
}

RawResponse Exchange(int port, const std::string& bytes, int waitSeconds) {
  int fd = ConnectLoopback(port, waitSeconds);
  if (fd < 0) return {};
  std::string received;
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
  // would end the test program.
  if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
    char buffer[65536];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      received.append(buffer, size_t(got));
  }
  close(fd);
  return Parse(std::move(received));
}

RawResponse ExchangeWhileSending(int port, const std::string& bytes, int waitSeconds) {
  int fd = ConnectLoopback(port, waitSeconds);
  if (fd < 0) return {};
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      received.append(buffer, size_t(got));
  });
  constexpr size_t piece = 64 * 1024;
  for (size_t at = 0; at < bytes.size(); at += piece)
    if (send(fd, bytes.data() + at, std::min(piece, bytes.size() - at), MSG_NOSIGNAL) <= 0) break;
  // The thread writes to received, so it must have finished before the string is moved out.
  reader.join();
  close(fd);
  return Parse(std::move(received));
}

bool ServerAlive(const ServerProcess& server) {
  siginfo_t info{};
  // WNOWAIT: an ended server stays a zombie for the fixture to reap.
  return server.pid() > 0 &&
         waitid(P_PID, id_t(server.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

RawResponse Get(int port, const std::string& target, const std::string& headerLines,
                int waitSeconds) {
  // Connection: close makes the server end the connection, which lets Exchange return without
  // waiting for its timeout.
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines +
                            "Connection: close\r\n\r\n",
                  waitSeconds);
}

int CountResponses(const std::string& bytes) {
  // The first status line has no newline before it, so it is counted apart from the search below.
  int n = bytes.rfind("HTTP/1.1 ", 0) == 0 ? 1 : 0;
  for (size_t at = 0; (at = bytes.find("\nHTTP/1.1 ", at)) != std::string::npos; ++at) ++n;
  return n;
}
