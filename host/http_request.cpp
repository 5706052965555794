/*
 * Finds a request's headers and lets one record serve request after request: Reuse empties it but
 * keeps its buffers, Room measures them and FreeRoom gives them back.
 */
#include "http_request.h"

#include <strings.h>

#include <initializer_list>

// The view points into the stored entry, so it is valid only until headers changes. An absent
// header and an empty one look alike.
std::string_view HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return {};
}

void HttpRequest::Reuse() {
  method = "GET";
  target.clear();
  urlPath.clear();
  query.clear();
  protocol = "HTTP/1.1";
  // headers: kept; the next request assigns into its entries and trims the rest.
  body.clear();
  remoteAddr = "127.0.0.1";
  remoteHost.clear();
  serverName = "localhost";
  serverPort = "80";
  scriptName.clear();
  pathInfo.clear();
  pathTranslated.clear();
  overrides.clear();
}

namespace {
// What a text holds outside the record: nothing while it fits in the string itself.
template <typename Text>
size_t HeapRoom(const Text& text) {
  // An empty string's capacity is its inline buffer: where that is 15, a capacity of 15 counts as
  // 0 and one of 30 as 30.
  static const size_t inlineRoom = Text().capacity();
  return text.capacity() > inlineRoom ? text.capacity() : 0;
}
}  // namespace

void HttpRequest::FreeRoom() {
  HttpRequest fresh;
  std::swap(*this, fresh);
}

size_t HttpRequest::Room() const {
  // Capacities, not sizes: emptied texts still hold their buffers.
  size_t room = headers.capacity() * sizeof(headers[0]);
  for (const auto& [key, value] : headers) room += HeapRoom(key) + HeapRoom(value);
  for (const std::string* text : {&method, &target, &urlPath, &query, &protocol, &remoteAddr,
                                  &remoteHost, &serverName, &serverPort, &scriptName,
                                  &pathInfo, &pathTranslated})
    room += HeapRoom(*text);
  room += HeapRoom(body);
  for (const auto& [name, value] : overrides) room += HeapRoom(name) + HeapRoom(value);
  return room + overrides.capacity() * sizeof(overrides[0]);
}
