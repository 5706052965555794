/*
 * Runs the module's extension for one request and turns what it sends into a single response.
 * CallExtension keeps an ExtensionConnection on its stack and hands out its address as ConnID; the
 * callbacks cast that handle back and collect status, headers and body in it. The response is
 * built only after HttpExtensionProc has returned. The record dies with the call, so a ConnID
 * means nothing afterwards.
 */
#include "extension_call.h"

#include <strings.h>

#include <ctime>
#include <string>

#include "filtered_file.h"
#include "http_dates.h"
#include "server_variables.h"

namespace {

// What the extension sent, collected until it returns.
struct ExtensionConnection {
  const HttpRequest* request = nullptr;
  std::string status;      // from SEND_RESPONSE_HEADER, "" for the default
  std::string headerText;  // the extension's header lines with the closing empty line
  bool headerSent = false;
  std::string body;
  RequestNotes* notes = nullptr;
};

ExtensionConnection* Of(HCONN conn) { return static_cast<ExtensionConnection*>(conn); }

BOOL WINAPI GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
  return CopyServerVariable(*Of(conn)->request, name, buffer, size);
}

// Output is only appended here, so several writes join in order, and a write before the header
// call is kept too.
BOOL WINAPI WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
  if (!buffer || !bytes) return 0;
  Of(conn)->body.append(static_cast<const char*>(buffer), *bytes);
  return 1;
}

BOOL WINAPI ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD,
                                  LPDWORD data) {
  ExtensionConnection* c = Of(conn);
  // Only the first header request is taken; a second one, or any other request code, returns 0 and
  // leaves the collected status and headers as they were.
  if (request != HSE_REQ_SEND_RESPONSE_HEADER || c->headerSent) return 0;
  c->headerSent = true;
  if (buffer) c->status = static_cast<const char*>(buffer);
  if (data) c->headerText = reinterpret_cast<const char*>(data);
  return 1;
}

// The added leading newline lets a header on the first line match as well, while the newline in
// the pattern keeps names such as X-Content-Length from matching.
bool HasContentLength(const std::string& headerText) {
  std::string lower = "\n" + headerText;
  for (char& ch : lower) ch = char(tolower(static_cast<unsigned char>(ch)));
  return lower.find("\ncontent-length:") != std::string::npos;
}

}  // namespace

RequestNotes* ExtensionCallNotes(HCONN conn) { return conn ? Of(conn)->notes : nullptr; }

std::unique_ptr<Response> CallExtension(const Module& module, const HttpRequest& request,
                                        bool head, bool keepAlive, RequestNotes* notes) {
  ExtensionConnection connection;
  connection.request = &request;
  connection.notes = notes;
  // The control block takes writable char pointers, so the extension gets these local copies,
  // which live until it returns.
  std::string method = request.method, query = request.query, pathInfo = request.pathInfo,
              translated = request.pathTranslated,
              contentType = std::string(request.Header("Content-Type"));

  EXTENSION_CONTROL_BLOCK ecb{};
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = QUIVEX_EXTENSION_VERSION;
  ecb.ConnID = &connection;
  ecb.lpszMethod = method.data();
  ecb.lpszQueryString = query.data();
  ecb.lpszPathInfo = pathInfo.data();
  ecb.lpszPathTranslated = translated.data();
  ecb.cbTotalBytes = DWORD(request.body.size());
  ecb.cbAvailable = DWORD(request.body.size());
  ecb.lpbData = reinterpret_cast<unsigned char*>(const_cast<char*>(request.body.data()));
  ecb.lpszContentType = contentType.data();
  ecb.GetServerVariable = &GetServerVariable;
  ecb.WriteClient = &WriteClient;
  ecb.ServerSupportFunction = &ServerSupportFunction;
  module.HttpExtensionProc(&ecb);

  // An extension that never sent a header gets a 500, and any body it wrote is dropped.
  if (!connection.headerSent) return MakeStatusResponse(500, head, keepAlive);
  std::string status = connection.status.empty() ? "200 OK" : connection.status;
  int code = std::atoi(status.c_str());
  // "404 Not Found" gives 404; text without a leading number gives 0 and counts as 200.
  if (code < 100 || code > 999) code = 200;
  // Without a Content-Length the body ends with the connection.
  bool framed = HasContentLength(connection.headerText);
  std::string block = "HTTP/1.1 " + status + "\r\nServer: " + SERVER_SOFTWARE +
                      "\r\nDate: " + std::string(HttpDateNow()) + "\r\n";
  if (!keepAlive || !framed) block += "Connection: close\r\n";
  // The extension's text ends with the empty line closing the block; make sure it does.
  std::string text = connection.headerText;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  // The lines before end in CRLF, so with no extension headers one more CRLF closes the block;
  // otherwise the first CRLF ends the last header and the second closes.
  text += text.empty() ? "\r\n" : "\r\n\r\n";
  block += text;
  auto response = std::make_unique<StringResponse>(code, std::move(block),
                                                   std::move(connection.body), !head);
  response->closeAfter = !keepAlive || !framed;
  return response;
}
