/*
 * Accepts connections on one listening socket and deals them out in turn to worker contexts, while
 * a watch thread adds helpers to workers that have no free thread. Listen must succeed before Run,
 * which drives the acceptor, the signals and the timers on the calling thread. A signal closes the
 * acceptor and the idle sessions; Run's loop then ends when the last session unregisters or the
 * stop timer fires, and the threads are joined.
 */
#include "http_server.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "http_session.h"
#include "run_loop.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

HttpServer::HttpServer(ServerShared& shared)
    : shared_(shared),
      acceptor_(ioc_),
      signals_(ioc_, SIGINT, SIGTERM),
      stopTimer_(ioc_),
      acceptRetry_(ioc_) {}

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
  // Only the first resolved address is tried. Each later step runs only if the one before
  // succeeded, so ec keeps the first failure.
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

bool HttpServer::ListensOnLoopback() const {
  boost::system::error_code ec;
  const tcp::endpoint endpoint = acceptor_.local_endpoint(ec);
  return !ec && endpoint.address().is_loopback();
}

void HttpServer::Run(unsigned threads) {
  // Workers must exist before Accept picks one; the list then stays unchanged, so the watch reads
  // it without a lock.
  for (unsigned i = 0; i < std::max(1u, threads); ++i)
    workers_.push_back(std::make_unique<IoWorker>());
  signals_.async_wait([this](boost::system::error_code ec, int) {
    if (!ec) Stop();
  });
  Accept();
  std::vector<std::thread> ioThreads;
  for (auto& worker : workers_)
    ioThreads.emplace_back([worker = worker.get()] { worker->RunPrimary(); });
  std::thread watch([this] { Watch(); });
  RunReportingExceptions([this] { ioc_.run(); });
  // Comes before the joins, which would wait for a thread stuck in a module call.
  if (stopTimedOut_) EndDespiteModuleCalls();
  for (auto& worker : workers_) worker->ReleaseWork();
  for (auto& thread : ioThreads) thread.join();
  {
    // Set under the mutex, so the watch cannot miss the wake-up between testing the flag and going
    // to sleep.
    std::lock_guard<std::mutex> lock(watchMutex_);
    watchEnds_ = true;
  }
  watchWake_.notify_all();
  watch.join();
  // helpers_ has no lock of its own: it may be touched here only because the watch thread has
  // ended.
  for (Helper& helper : helpers_) helper.thread.join();
}

IoWorker& HttpServer::NextWorker() {
  IoWorker& worker = *workers_[nextWorker_];
  nextWorker_ = (nextWorker_ + 1) % workers_.size();
  return worker;
}

void HttpServer::Accept() {
  IoWorker& worker = NextWorker();
  acceptor_.async_accept(asio::make_strand(worker.context()), [this, &worker](
                                                                  boost::system::error_code ec,
                                                                  tcp::socket socket) {
    // Stop has closed the acceptor: returning without another Accept ends the chain and lets ioc_
    // run out of work.
    if (!acceptor_.is_open()) return;
    if (ec && WaitBeforeAccepting(ec)) return;
    if (!ec) {
      // The session's handlers run on the worker its socket belongs to, through a strand
      // of its own: a helper may run the context beside its first thread.
      auto session = std::make_shared<HttpSession>(std::move(socket), shared_, *this, worker);
      Register(session);
      session->Start();
    }
    Accept();
  });
}

bool HttpServer::WaitBeforeAccepting(const boost::system::error_code& ec) {
  namespace errc = boost::system::errc;
  // Accepting again at once would find the same shortage and spin: a pending connection
  // keeps the listening socket ready.
  if (ec != errc::too_many_files_open && ec != errc::too_many_files_open_in_system &&
      ec != errc::no_buffer_space && ec != errc::not_enough_memory)
    return false;
  auto now = std::chrono::steady_clock::now();
  // The gap is measured from the latest failure, not the first: retries every 100 ms stay one
  // episode however long the shortage lasts, while a failure 12 s after the last one is reported
  // anew.
  bool newEpisode = !acceptFailed_ || now - lastAcceptFailure_ > ACCEPT_EPISODE;
  acceptFailed_ = true;
  lastAcceptFailure_ = now;
  if (newEpisode) {
    std::fprintf(stderr, "quivex serve: cannot accept connections (%s); trying again every %d ms\n",
                 ec.message().c_str(), int(ACCEPT_RETRY.count()));
  }
  acceptRetry_.expires_after(ACCEPT_RETRY);
  acceptRetry_.async_wait([this](boost::system::error_code e) {
    // The open check covers a timer that had already expired, its handler queued, when Stop
    // cancelled it.
    if (!e && acceptor_.is_open()) Accept();
  });
  return true;
}

void HttpServer::Watch() {
  std::unique_lock<std::mutex> lock(watchMutex_);
  // wait_for returns false when the period passes, which runs one round, and true once watchEnds_
  // is set.
  while (!watchWake_.wait_for(lock, WATCH_PERIOD, [this] { return watchEnds_; })) {
    JoinEndedHelpers();
    for (auto& worker : workers_)
      if (worker->HoldsNoFreeThread() && helpers_.size() < MaxHelpers()) StartHelper(*worker);
  }
}

void HttpServer::StartHelper(IoWorker& worker) {
  // A list element keeps its address while others come and go, so the thread's reference to its
  // Helper stays valid.
  Helper& helper = helpers_.emplace_back();
  helper.thread = std::thread([&worker, &helper] {
    worker.RunHelper();
    helper.done = true;
  });
}

void HttpServer::JoinEndedHelpers() {
  for (auto it = helpers_.begin(); it != helpers_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    // done is the thread's last act, so this join hardly waits. Erasing an unjoined thread would
    // terminate the process.
    it->thread.join();
    it = helpers_.erase(it);
  }
}

size_t HttpServer::MaxHelpers() const {
  // With 8 page threads and 4 workers, at most 12 helpers.
  return shared_.options.pageThreads + workers_.size();
}

void HttpServer::StopEverything() {
  stopTimedOut_ = true;
  ioc_.stop();
  for (auto& worker : workers_) worker->Stop();
}

void HttpServer::EndDespiteModuleCalls() {
  int running = 0;
  for (auto& worker : workers_) running += worker->CallsInProgress();
  if (running == 0) return;
  // The module's state on disk is written by atomic replaces, as safe from an end here
  // as from a crash; nothing else of the process needs to be wound down.
  std::fprintf(stderr, "quivex serve: stopped with %d module call%s still running\n", running,
               running == 1 ? "" : "s");
  // _Exit flushes no stdio buffers and runs no destructors, so output is flushed by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

void HttpServer::Register(const std::shared_ptr<HttpSession>& session) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  // A weak reference: the map finds sessions for Stop but does not keep them alive.
  sessions_[session.get()] = session;
}

void HttpServer::Unregister(HttpSession* session) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  sessions_.erase(session);
  if (shared_.stopping && sessions_.empty())
    asio::post(ioc_, [this] { stopTimer_.cancel(); });
}

void HttpServer::Stop() {
  // Set before the sessions are looked at: one that ends after that look must see it in
  // Unregister, or the timer would run its full time.
  shared_.stopping = true;
  boost::system::error_code ec;
  acceptor_.close(ec);
  acceptRetry_.cancel();
  // Declared outside the lock's scope: dropping a last reference here runs the session's
  // destructor, whose Unregister takes the same mutex.
  std::vector<std::shared_ptr<HttpSession>> live;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    for (auto& [pointer, weak] : sessions_)
      if (auto session = weak.lock()) live.push_back(session);
    // Without sessions no timer is armed, and ioc_ ends by itself.
    if (sessions_.empty()) return;
  }
  for (auto& session : live) session->StopIfIdle();
  // Requests in progress get this long to finish before the server stops anyway.
  stopTimer_.expires_after(std::chrono::seconds(shared_.options.timeoutSeconds * 6));
  stopTimer_.async_wait([this](boost::system::error_code e) {
    if (!e) StopEverything();
  });
}
