#pragma once
// The HTTP/1.1 server of quivex serve: an acceptor, a session per connection, worker
// threads running one io_context, and a graceful stop on SIGINT and SIGTERM (requests in
// progress finish; idle connections are closed).
#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/asio.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
  void Accept();
  void Stop();

  ServerShared& shared_;
  boost::asio::io_context ioc_;
  // The acceptor is used by its accept handler and by Stop (called from the signal
  // handler), on any worker thread: both go through this strand.
  boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand_{
      boost::asio::make_strand(ioc_)};
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set signals_;
  boost::asio::steady_timer stopTimer_;
  std::mutex sessionsMutex_;
  std::map<HttpSession*, std::weak_ptr<HttpSession>> sessions_;
};
