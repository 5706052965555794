#pragma once
// The HTTP/1.1 server of quivex serve: an acceptor, a session per connection, I/O threads
// each running its own io_context (a connection lives on one of them, handed out in turn,
// so its handlers never move between threads or contend for one queue), a watch that
// gives a context held by a long module call a helper thread, and a graceful stop on
// SIGINT and SIGTERM (requests in progress finish; idle connections are closed).
#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/asio.hpp>

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "body_budget.h"
#include "forwarded_for.h"
#include "io_worker.h"
#include "module.h"
#include "request_handler.h"
#include "serve_options.h"

class HttpSession;

struct ServerShared {
  ServeOptions options;
  HostConfig config;
  Module module;
  TrustedProxies trustedProxies;  // from options.trustedProxies
  BodyBudget* bodies = nullptr;    // the memory of request bodies (options.maxBodies)
  std::atomic<bool> stopping{false};
};

class HttpServer {
 public:
  explicit HttpServer(ServerShared& shared);
  // Binds the listening socket; false with a reason on failure.
  bool Listen(std::string* error);
  std::string Address() const;  // "http://HOST:PORT/" as bound
  bool ListensOnLoopback() const;  // bound to a loopback address (127.0.0.0/8, ::1)
  void Run(unsigned threads);   // until stopped and every connection is gone

  void Register(const std::shared_ptr<HttpSession>& session);
  void Unregister(HttpSession* session);

  static constexpr auto WATCH_PERIOD = std::chrono::milliseconds(20);
  // Out of file descriptors, the acceptor tries again after this long; failures less than
  // ACCEPT_EPISODE apart are one episode, reported once.
  static constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
  static constexpr auto ACCEPT_EPISODE = std::chrono::seconds(10);

 private:
  struct Helper {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Accept();
  // True when the accept failed for want of descriptors or memory: reported once per
  // episode, and the next accept waits for ACCEPT_RETRY.
  bool WaitBeforeAccepting(const boost::system::error_code& ec);
  void Stop();
  void StopEverything();  // the stop timeout: every run ends now
  // After the stop timeout: a module call that is still running cannot be ended, and must
  // not keep the process alive. Reports it and ends the process.
  void EndDespiteModuleCalls();
  // Helpers alive at once at most: one for each thread that page expansions may hold (a
  // page that never ends holds its thread for good) and one per I/O thread for the other
  // long calls (name lookups).
  size_t MaxHelpers() const;
  IoWorker& NextWorker();
  void Watch();
  void StartHelper(IoWorker& worker);
  void JoinEndedHelpers();

  ServerShared& shared_;
  // The acceptor, the signals and the stop timer, run by the thread that called Run (so
  // the accept handler and Stop never run at the same time).
  boost::asio::io_context ioc_;
  std::vector<std::unique_ptr<IoWorker>> workers_;
  size_t nextWorker_ = 0;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchEnds_ = false;
  std::list<Helper> helpers_;  // the watch's own until Run joins them
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set signals_;
  boost::asio::steady_timer stopTimer_;
  bool stopTimedOut_ = false;
  boost::asio::steady_timer acceptRetry_;
  std::chrono::steady_clock::time_point lastAcceptFailure_{};
  bool acceptFailed_ = false;  // lastAcceptFailure_ is set
  std::mutex sessionsMutex_;
  std::map<HttpSession*, std::weak_ptr<HttpSession>> sessions_;
};
