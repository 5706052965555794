#pragma once
// A `quivex serve` process of the test's own: started on a free loopback port, reachable
// with small HTTP/1.1 requests, killed or stopped by the test.
#include <chrono>
#include <string>
#include <vector>
#include <sys/types.h>

class ServerProcess {
 public:
  // root: the document root; registry: the registry file the server uses; options: more
  // arguments of `quivex serve` (such as --timeout 2).
  ServerProcess(std::string root, std::string registry, std::vector<std::string> options = {});
  ~ServerProcess();  // stops the server (SIGTERM, then SIGKILL)
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void Start();                // returns when the port accepts connections
  void SendStderrTo(std::string path) { stderrPath_ = std::move(path); }  // before Start
  void Kill();                 // SIGKILL and wait
  void Stop();                 // SIGTERM and wait
  // SIGTERM, then waits up to wait for the process to end by itself: true with its wait
  // status in *status when it did (the process is gone), false when it still runs.
  bool StopWithin(std::chrono::milliseconds wait, int* status);
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  long ResidentKilobytes() const;  // VmRSS of the server process

 private:
  std::string root_, registry_;
  std::vector<std::string> options_;
  std::string stderrPath_;  // "" keeps the test's stderr
  int port_ = 0;
  pid_t pid_ = -1;
};

struct HttpResult {
  int status = 0;  // 0: no complete response
  std::string body;
};

// A connection to the loopback port whose reads time out after timeoutSeconds; -1 when
// nothing listens there.
int ConnectLoopback(int port, int timeoutSeconds = 10);

// One request on a new connection ("Connection: close"); body may be empty.
HttpResult HttpRequest(int port, const std::string& method, const std::string& target,
                       const std::string& body = "");
