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

  // Helpers alive at once at most, per I/O thread: a page that never ends holds its
  // thread for good, and each such page takes one helper.
  static constexpr size_t HELPERS_PER_IO_THREAD = 1;
  static constexpr auto WATCH_PERIOD = std::chrono::milliseconds(20);

 private:
  struct Helper {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Accept();
  void Stop();
  void StopEverything();  // the stop timeout: every run ends now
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
  std::mutex sessionsMutex_;
  std::map<HttpSession*, std::weak_ptr<HttpSession>> sessions_;
};
