#pragma once
// One client connection: requests read one after the other (pipelined ones from the same
// buffer), each answered in full before the next is read. A request's body is read only
// once the server's budget of body memory has room for it; between requests the connection
// keeps only small buffers.
#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "body_budget.h"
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
  // What a connection keeps for its next request, at most: a larger buffer is freed when
  // its request ends, so that thousands of idle connections hold little.
  static constexpr size_t IDLE_WRITE_BUFFER = 8 * 1024;
  static constexpr size_t IDLE_READ_BUFFER = 4 * 1024;
  static constexpr size_t IDLE_REQUEST_ROOM = 8 * 1024;  // the last request's texts
  static constexpr auto EVENT_WAIT = std::chrono::milliseconds(200);

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::basic_string_body<
      char, std::char_traits<char>, BodyAllocator<char>>>;
  // The parser's chunk-header callback, which it holds by reference.
  struct ChunkRoom {
    HttpSession* session;
    void operator()(std::uint64_t size, boost::beast::string_view, boost::beast::error_code& ec) {
      session->OnChunkHeader(size, ec);
    }
  };

  void ReadHeader();
  void OnHeader(boost::beast::error_code ec, size_t bytes);
  // A body with a Content-Length is read once the body budget has room for all of it; it
  // waits for that up to ADMISSION_WAIT (on a timer, reading nothing), then gets 503.
  void AdmitBody();
  void StartBody();  // sends 100 Continue when asked for, then reads the body
  void ReadBody();
  // A chunk of a chunked body is read only when the budget has room for the body's
  // buffer with it; a chunk it has no room for ends the request with 503 at once.
  void OnChunkHeader(std::uint64_t size, boost::beast::error_code& ec);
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
  // Frees what the request that ended held beyond the small buffers an idle connection
  // keeps (IDLE_WRITE_BUFFER, ...): its body, a large answer's buffer, long header texts.
  void KeepSmallBuffers();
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
  ChunkRoom chunkRoom_{this};
  BodyBudget::Share bodyRoom_;  // the request's body, from its admission to the request's end
  bool bodyRefused_ = false;    // a chunk found no room in the body budget
  ConnectionFilterContext filterContext_;
  HttpRequest request_;
  std::unique_ptr<Response> response_;
  boost::asio::steady_timer admissionTimer_;
  std::chrono::steady_clock::time_point admissionEnds_;
  std::string out_;
  HeldBytes outHeld_;  // out_'s bytes not yet sent, in the count of unsent answers
  bool responseDone_ = false;
  bool keepAlive_ = false;
  bool idle_ = false;
  bool closing_ = false;
  static constexpr size_t DRAIN_LIMIT = 4 << 20;
  std::unique_ptr<std::array<char, 4096>> drain_;  // from Close on
  size_t drained_ = 0;
  std::string remoteAddr_, remoteHost_, serverName_, serverPort_;
  std::string requestHost_;  // the host the request names, "" for none
  std::string remoteHostOf_;  // the address remoteHost_ was looked up for
};
