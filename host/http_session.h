#pragma once
// One client connection: requests read one after the other (pipelined ones from the same
// buffer), each answered in full before the next is read.
#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "filter_context.h"
#include "held_memory.h"
#include "response.h"

#include "io_worker.h"

struct ServerShared;
class HttpServer;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, ServerShared& shared, HttpServer& server,
              IoWorker& worker);
  ~HttpSession();
  void Start();
  // Graceful stop: a connection waiting for its next request is closed now; one that is
  // busy closes after its response.
  void StopIfIdle();

  // The request header, and the trailer fields of a chunked body, each at most this much:
  // the read buffer holds no more, so neither can grow past it.
  static constexpr size_t HEADER_LIMIT = 16 * 1024;
  static constexpr auto ADMISSION_WAIT = std::chrono::seconds(1);
  static constexpr auto ADMISSION_RETRY = std::chrono::milliseconds(10);
  static constexpr auto EVENT_WAIT = std::chrono::milliseconds(200);

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  void ReadHeader();
  void OnHeader(boost::beast::error_code ec, size_t bytes);
  void ReadBody();
  void OnBody(boost::beast::error_code ec, size_t bytes);
  void Handle();
  // Runs the request; one that the page gate refuses waits and is run again, for up to
  // ADMISSION_WAIT, before its 503 is sent.
  void Dispatch();
  void SendError(int status);
  // Produces and writes the next part of the response; first: its first part, which is
  // tried on the socket at once.
  void WriteNext(bool first);
  // A response that waits for events has nothing to send now: asked again after
  // EVENT_WAIT, or finished when the server stops.
  void WaitForEvents();
  void OnWrite(boost::beast::error_code ec, size_t bytes);
  void FinishRequest();
  void Close();
  void Drain();
  void LogRequest();
  std::string RemoteHost(const std::string& address);

  boost::beast::tcp_stream stream_;
  ServerShared& shared_;
  HttpServer& server_;
  IoWorker& worker_;
  boost::beast::flat_buffer buffer_{HEADER_LIMIT};
  std::optional<Parser> parser_;
  ConnectionFilterContext filterContext_;
  HttpRequest request_;
  std::unique_ptr<Response> response_;
  boost::asio::steady_timer admissionTimer_;
  std::chrono::steady_clock::time_point admissionEnds_;
  std::string out_;
  HeldBytes outHeld_;  // out_'s memory, in the count of memory held by unsent answers
  bool responseDone_ = false;
  bool keepAlive_ = false;
  bool idle_ = false;
  bool closing_ = false;
  static constexpr size_t DRAIN_LIMIT = 4 << 20;
  std::array<char, 4096> drain_;
  size_t drained_ = 0;
  std::string remoteAddr_, remoteHost_, serverName_, serverPort_;
  std::string requestHost_;  // the host the request names, "" for none
  std::string remoteHostOf_;  // the address remoteHost_ was looked up for
};
