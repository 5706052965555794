#include "http_session.h"


#include <chrono>

#include "access_log.h"
#include "filtered_file.h"
#include "host_header.h"
#include "http_server.h"
#include "request_handler.h"
#include "system.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

namespace {
constexpr size_t WRITE_BUDGET = 64 * 1024;  // bytes produced per write

// The answer to a request that could not be read: a status, or 0 when there is nobody
// to answer (the client went away, fell silent, or the connection failed).
int StatusForReadError(beast::error_code ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  // The parser refuses an announced Content-Length beyond the limit with the header.
  if (ec == http::error::body_limit) return 413;
  if (ec.category() != beast::error_code(http::error::bad_method).category()) return 0;
  switch (static_cast<http::error>(ec.value())) {
    case http::error::bad_line_ending: case http::error::bad_method:
    case http::error::bad_target: case http::error::bad_version:
    case http::error::bad_field: case http::error::bad_value:
    case http::error::bad_content_length: case http::error::bad_transfer_encoding:
    case http::error::bad_chunk: case http::error::bad_chunk_extension:
    case http::error::bad_obs_fold:
      return 400;
    default:
      return 0;
  }
}
}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, ServerShared& shared, HttpServer& server,
                         IoWorker& worker)
    : stream_(std::move(socket)),
      shared_(shared),
      server_(server),
      worker_(worker),
      filterContext_(shared.module),
      admissionTimer_(stream_.get_executor()) {}

HttpSession::~HttpSession() { server_.Unregister(this); }

void HttpSession::Start() {
  beast::error_code ec;
  auto remote = stream_.socket().remote_endpoint(ec);
  auto local = stream_.socket().local_endpoint(ec);
  remoteAddr_ = remote.address().to_string(ec);
  serverName_ = local.address().to_string(ec);
  serverPort_ = std::to_string(local.port());
  // Writes are first tried at once (WriteNext); a socket that cannot take them now must
  // say so rather than hold the thread.
  stream_.socket().non_blocking(true, ec);
  asio::dispatch(stream_.get_executor(),
                 beast::bind_front_handler(&HttpSession::ReadHeader, shared_from_this()));
}

void HttpSession::StopIfIdle() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    if (!self->idle_ || self->closing_) return;
    // Nothing of a next request has come: end the connection; the pending read ends.
    self->closing_ = true;
    beast::error_code ec;
    self->stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    self->stream_.socket().close(ec);
  });
}

void HttpSession::ReadHeader() {
  if (shared_.stopping) return Close();
  idle_ = buffer_.size() == 0;
  parser_.emplace();
  parser_->header_limit(HEADER_LIMIT);
  parser_->body_limit(shared_.options.maxBody);
  parser_->on_chunk_header(chunkRoom_);
  bodyRefused_ = false;
  // One deadline for the whole header: a client that trickles bytes is dropped at it.
  stream_.expires_after(std::chrono::seconds(shared_.options.timeoutSeconds));
  http::async_read_header(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::OnHeader, shared_from_this()));
}

void HttpSession::OnHeader(beast::error_code ec, size_t) {
  idle_ = false;
  if (ec) {
    int status = StatusForReadError(ec);
    return status ? SendError(status) : Close();
  }
  // A transfer coding other than a final chunked gives no way to find where the body
  // ends; read as no body, its bytes would be taken for the next request (smuggling).
  if (parser_->get().count(http::field::transfer_encoding) && !parser_->chunked())
    return SendError(400);
  auto length = parser_->content_length();
  if (length && *length > shared_.options.maxBody) return SendError(413);
  const auto& message = parser_->get();
  auto hostValue = message[http::field::host];
  auto target = message.target();
  if (!RequestHost(message.version(), message.count(http::field::host),
                   {hostValue.data(), hostValue.size()}, {target.data(), target.size()},
                   &requestHost_))
    return SendError(400);
  if (parser_->is_done()) return Handle();
  admissionEnds_ = std::chrono::steady_clock::now() + ADMISSION_WAIT;
  AdmitBody();
}

void HttpSession::AdmitBody() {
  auto length = parser_->content_length();
  // A chunked body takes its room chunk by chunk (OnChunkHeader).
  if (!length || !shared_.bodies || bodyRoom_.Reserve(*shared_.bodies, size_t(*length)))
    return StartBody();
  // Bodies end within their timeout and free their room: waiting here holds no thread
  // and no body memory (what the client sends meanwhile stays in the socket).
  if (shared_.stopping || std::chrono::steady_clock::now() + ADMISSION_RETRY >= admissionEnds_)
    return SendError(503);
  admissionTimer_.expires_after(ADMISSION_RETRY);
  admissionTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closing_) return self->Close();
    self->AdmitBody();
  });
}

void HttpSession::StartBody() {
  // One deadline for the whole body, as for the header: a body that stops coming, or
  // trickles, is dropped at it and frees its room.
  stream_.expires_after(std::chrono::seconds(shared_.options.bodyTimeoutSeconds));
  auto expect = parser_->get()[http::field::expect];
  if (beast::iequals(expect, "100-continue")) {
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    return asio::async_write(stream_, asio::buffer(out_),
                             [self = shared_from_this()](beast::error_code e, size_t) {
                               if (e) return self->Close();
                               self->ReadBody();
                             });
  }
  ReadBody();
}

void HttpSession::ReadBody() {
  http::async_read(stream_, buffer_, *parser_,
                   beast::bind_front_handler(&HttpSession::OnBody, shared_from_this()));
}

void HttpSession::OnChunkHeader(std::uint64_t size, beast::error_code& ec) {
  BodyText& body = parser_->get().body();
  // The parser has checked size against what --max-body leaves, so this cannot overflow.
  size_t needed = body.size() + size_t(size);
  if (needed <= body.capacity() || !shared_.bodies) return;
  // The buffer grows as a string does, doubling, and its room is taken before it grows.
  size_t room = std::max(needed, 2 * body.capacity());
  if (!bodyRoom_.Reserve(*shared_.bodies, room)) {
    bodyRefused_ = true;
    ec = asio::error::no_buffer_space;
    return;
  }
  body.reserve(room);
}

void HttpSession::OnBody(beast::error_code ec, size_t) {
  if (bodyRefused_) return SendError(503);
  if (ec) {
    int status = StatusForReadError(ec);
    return status ? SendError(status) : Close();
  }
  Handle();
}

// The client's name for REMOTE_HOST: looked up once per client address of the connection
// (behind a proxy each request may name another client).
std::string HttpSession::RemoteHost(const std::string& address) {
  if (!shared_.options.resolve) return "";
  if (remoteHost_.empty() || remoteHostOf_ != address) {
    remoteHostOf_ = address;
    beast::error_code ec;
    asio::ip::tcp::endpoint remote(asio::ip::make_address(address, ec), 0);
    if (ec || !ReverseLookupName(remote.data(), remote.size(), &remoteHost_))
      remoteHost_ = address;
  }
  return remoteHost_;
}

// The request's texts are assigned into the previous request's strings, whose room they
// reuse: a connection's requests allocate nothing for them once the first has been read.
void HttpSession::Handle() {
  auto& message = parser_->get();
  request_.Reuse();
  auto method = message.method_string();
  request_.method.assign(method.data(), method.size());
  auto target = message.target();
  request_.target.assign(target.data(), target.size());
  request_.protocol = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  size_t fields = 0;
  for (const auto& field : message) {
    auto name = field.name_string();
    auto value = field.value();
    if (fields == request_.headers.size()) request_.headers.emplace_back();
    request_.headers[fields].first.assign(name.data(), name.size());
    request_.headers[fields].second.assign(value.data(), value.size());
    ++fields;
  }
  request_.headers.resize(fields);
  request_.body = std::move(message.body());
  request_.remoteAddr = shared_.trustedProxies.ClientAddress(remoteAddr_, request_.headers);
  {
    IoWorker::ModuleCall call(worker_);  // a name lookup may take long as well
    request_.remoteHost = RemoteHost(request_.remoteAddr);
  }
  if (!requestHost_.empty()) serverName_ = requestHost_;
  request_.serverName = serverName_;
  request_.serverPort = serverPort_;
  keepAlive_ = message.keep_alive() && !shared_.stopping;
  admissionEnds_ = std::chrono::steady_clock::now() + ADMISSION_WAIT;
  Dispatch();
}

void HttpSession::Dispatch() {
  filterContext_.BeginRequest(&request_);
  try {
    IoWorker::ModuleCall call(worker_);
    response_ = HandleRequest(shared_.config, shared_.module, &filterContext_, &request_,
                              keepAlive_);
  } catch (...) {
    filterContext_.EndRequest();
    filterContext_.BeginRequest(&request_);
    response_ = MakeStatusResponse(500, request_.method == "HEAD", false);
  }
  // Refused for now: a run ends soon on a busy server, and waiting here holds no thread.
  if (response_->refusedForNow && !shared_.stopping &&
      std::chrono::steady_clock::now() + ADMISSION_RETRY < admissionEnds_) {
    response_.reset();
    filterContext_.EndRequest();
    admissionTimer_.expires_after(ADMISSION_RETRY);
    return admissionTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closing_) return self->Close();
      self->Dispatch();
    });
  }
  WriteNext(true);
}

void HttpSession::SendError(int status) {
  request_ = HttpRequest{};
  if (parser_) {
    request_.method = std::string(parser_->get().method_string());
    request_.target = std::string(parser_->get().target());
  }
  request_.remoteAddr = remoteAddr_;
  keepAlive_ = false;  // the rest of what the client sends cannot be read as requests
  filterContext_.BeginRequest(&request_);
  // 503: the body budget had no room; the client may try again soon.
  response_ = MakeStatusResponse(status, false, false, status == 503 ? "Retry-After: 1\r\n" : "");
  WriteNext(true);
}

// The first bytes of a response go to the socket at once, without a wait: a response that
// fits the socket's buffer (most do) is then done without a timer, a queued completion and
// another turn of the event loop. What the socket does not take now is written by an
// asynchronous write under the write deadline, as every later part of the response is (so
// a large response never holds the thread while the socket keeps taking it).
void HttpSession::WriteNext(bool first) {
  out_.clear();
  bool more = false;
  try {
    IoWorker::ModuleCall call(worker_);
    more = response_->Produce(&out_, WRITE_BUDGET);
  } catch (...) {
    response_->closeAfter = true;
  }
  responseDone_ = !more;
  if (out_.empty() && responseDone_) return FinishRequest();
  if (out_.empty() && response_->waitsForEvents) return WaitForEvents();
  size_t written = 0;
  if (first && !stream_.socket().non_blocking()) first = false;  // never a blocking write
  if (first) {
    beast::error_code ec;
    written = stream_.socket().write_some(asio::buffer(out_), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      LogRequest();
      return Close();
    }
    if (ec) written = 0;
    if (written == out_.size()) return responseDone_ ? FinishRequest() : WriteNext(false);
  }
  // Only what the socket has not taken yet is an unsent answer; the buffer's room is not.
  outHeld_.Set(out_.size() - written);
  stream_.expires_after(std::chrono::seconds(shared_.options.timeoutSeconds * 6));
  asio::async_write(stream_, asio::buffer(out_.data() + written, out_.size() - written),
                    beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this()));
}

void HttpSession::WaitForEvents() {
  if (shared_.stopping) {
    response_->closeAfter = true;
    return FinishRequest();
  }
  admissionTimer_.expires_after(EVENT_WAIT);
  admissionTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closing_) return self->Close();
    self->WriteNext(false);
  });
}

void HttpSession::OnWrite(beast::error_code ec, size_t) {
  outHeld_.Set(0);
  if (ec) {
    LogRequest();
    return Close();
  }
  if (!responseDone_) return WriteNext(false);
  FinishRequest();
}

void HttpSession::LogRequest() {
  if (shared_.options.quiet || !response_) return;
  WriteAccessLogLine(request_.remoteAddr, request_.method, request_.target, request_.protocol,
                     response_->status, response_->bodyBytes);
}

void HttpSession::FinishRequest() {
  LogRequest();
  bool close = response_->closeAfter || !keepAlive_;
  response_.reset();
  filterContext_.EndRequest();
  if (close) return Close();
  KeepSmallBuffers();
  ReadHeader();
}

void HttpSession::KeepSmallBuffers() {
  BodyText().swap(request_.body);
  bodyRoom_.Release();
  if (out_.capacity() > IDLE_WRITE_BUFFER) std::string().swap(out_);
  out_.clear();
  if (request_.Room() > IDLE_REQUEST_ROOM) request_.FreeRoom();
  // Bytes of a pipelined request stay; an empty buffer that grew for a long header or a
  // body's passage is given back.
  if (buffer_.size() == 0 && buffer_.capacity() > IDLE_READ_BUFFER) buffer_.shrink_to_fit();
}

void HttpSession::Close() {
  if (closing_) return;
  closing_ = true;
  response_.reset();
  filterContext_.EndRequest();
  // Nothing of the request is needed any more: its body's memory and room go now, not
  // when the connection's last bytes have been drained.
  parser_.reset();
  request_.FreeRoom();
  bodyRoom_.Release();
  std::string().swap(out_);
  outHeld_.Set(0);
  buffer_.clear();
  buffer_.shrink_to_fit();
  beast::error_code ec;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  // Closing with unread input would reset the connection and could destroy the response
  // before the client has read it (a refused body, say): read and drop what the client
  // still sends, for a short while, then close.
  stream_.expires_after(std::chrono::seconds(2));
  Drain();
}

void HttpSession::Drain() {
  if (!drain_) drain_ = std::make_unique<std::array<char, 4096>>();
  stream_.async_read_some(asio::buffer(*drain_), [self = shared_from_this()](
                                                     beast::error_code ec, size_t n) {
    self->drained_ += n;
    if (!ec && self->drained_ < DRAIN_LIMIT) return self->Drain();
    beast::error_code ignored;
    self->stream_.socket().close(ignored);
  });
}
