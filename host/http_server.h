#pragma once
// The HTTP/1.1 server of quivex serve: an acceptor, a session per connection, worker
// threads each running its own io_context (a connection lives on one of them, handed out
// in turn, so its handlers never move between threads or contend for one queue), and a
// graceful stop on SIGINT and SIGTERM (requests in progress finish; idle connections are
// closed).
#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/asio.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "module.h"
#include "request_handler.h"
#include "serve_options.h"

class HttpSession;

struct ServerShared {
  ServeOptions options;
  HostConfig config;
  Module module;
  std::atomic<bool> stopping{false};
};

class HttpServer {
 public:
  explicit HttpServer(ServerShared& shared);
  // Binds the listening socket; false with a reason on failure.
  bool Listen(std::string* error);
  std::string Address() const;  // "http://HOST:PORT/" as bound
  void Run(unsigned threads);   // until stopped and every connection is gone

  void Register(const std::shared_ptr<HttpSession>& session);
  void Unregister(HttpSession* session);

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  void Accept();
  void Stop();
  void ReleaseWorkers();     // each worker's run ends once its connections are gone
  void StopEverything();     // the stop timeout: every run ends now
  boost::asio::io_context& NextWorker();

  ServerShared& shared_;
  boost::asio::io_context ioc_;  // the acceptor, the signals and the stop timer
  std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
  std::vector<WorkGuard> guards_;
  size_t nextWorker_ = 0;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set signals_;
  boost::asio::steady_timer stopTimer_;
  std::mutex sessionsMutex_;
  std::map<HttpSession*, std::weak_ptr<HttpSession>> sessions_;
};
