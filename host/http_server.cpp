#include "http_server.h"

#include <thread>
#include <vector>

#include "http_session.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

HttpServer::HttpServer(ServerShared& shared)
    : shared_(shared), acceptor_(ioc_), signals_(ioc_, SIGINT, SIGTERM), stopTimer_(ioc_) {}

bool HttpServer::Listen(std::string* error) {
  boost::system::error_code ec;
  tcp::resolver resolver(ioc_);
  auto endpoints = resolver.resolve(shared_.options.listenHost,
                                    std::to_string(shared_.options.listenPort),
                                    tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) {
    *error = "cannot resolve " + shared_.options.listenHost + ": " + ec.message();
    return false;
  }
  tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + shared_.options.listenHost + ":" +
             std::to_string(shared_.options.listenPort) + ": " + ec.message();
    return false;
  }
  return true;
}

std::string HttpServer::Address() const {
  boost::system::error_code ec;
  tcp::endpoint endpoint = acceptor_.local_endpoint(ec);
  std::string host = endpoint.address().to_string();
  if (endpoint.address().is_v6()) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(endpoint.port()) + "/";
}

void HttpServer::Run(unsigned threads) {
  signals_.async_wait([this](boost::system::error_code ec, int) {
    if (!ec) Stop();
  });
  Accept();
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { ioc_.run(); });
  ioc_.run();
  for (auto& worker : workers) worker.join();
}

void HttpServer::Accept() {
  acceptor_.async_accept(asio::make_strand(ioc_), asio::bind_executor(acceptStrand_, [this](
                                                     boost::system::error_code ec,
                                                     tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    if (!ec) {
      auto session = std::make_shared<HttpSession>(std::move(socket), shared_, *this);
      Register(session);
      session->Start();
    }
    Accept();
  }));
}

void HttpServer::Register(const std::shared_ptr<HttpSession>& session) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  sessions_[session.get()] = session;
}

void HttpServer::Unregister(HttpSession* session) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  sessions_.erase(session);
  if (shared_.stopping && sessions_.empty())
    asio::post(ioc_, [this] { stopTimer_.cancel(); });
}

void HttpServer::Stop() {
  shared_.stopping = true;
  asio::dispatch(acceptStrand_, [this] {
    boost::system::error_code ec;
    acceptor_.close(ec);
  });
  std::vector<std::shared_ptr<HttpSession>> live;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    for (auto& [pointer, weak] : sessions_)
      if (auto session = weak.lock()) live.push_back(session);
    if (sessions_.empty()) return;
  }
  for (auto& session : live) session->StopIfIdle();
  // Requests in progress get this long to finish before the server stops anyway.
  stopTimer_.expires_after(std::chrono::seconds(shared_.options.timeoutSeconds * 6));
  stopTimer_.async_wait([this](boost::system::error_code e) {
    if (!e) ioc_.stop();
  });
}
