/*
 * Answers the module's questions about a request by variable name. ViewServerVariable does the
 * lookup and gives a view, either into the request or into a string its caller owns;
 * LookupServerVariable copies that view into a std::string, and CopyServerVariable into a caller's
 * buffer with a size handshake.
 */
#include "server_variables.h"

#include <cstring>

namespace {

char HeaderNameChar(char c) {
  if (c == '-') return '_';
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// "User-Agent" becomes "HTTP_USER_AGENT".
std::string HttpVariableName(std::string_view header) {
  std::string name = "HTTP_";
  for (char c : header) name += HeaderNameChar(c);
  return name;
}

// Compares character by character instead of building each header's variable name. The caller has
// checked the "HTTP_" prefix, which is the 5 in the lengths and indexes: "Accept" (6) can match
// "HTTP_ACCEPT" (11). The name asked for is not folded, so it must be in upper case. With repeated
// headers the first one wins.
bool LookupHttpHeader(const HttpRequest& request, std::string_view name,
                      std::string_view* value) {
  for (const auto& [key, headerValue] : request.headers) {
    if (key.size() + 5 != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) same = HeaderNameChar(key[i]) == name[i + 5];
    if (same) {
      *value = headerValue;
      return true;
    }
  }
  return false;
}

std::string AllHttp(const HttpRequest& request) {
  std::string all;
  for (const auto& [key, value] : request.headers) {
    all += HttpVariableName(key);
    all += ':';
    all += value;
    all += '\n';
  }
  return all;
}

// The value as a view of the request's own text, or of *computed for the values made here
// (CONTENT_LENGTH, ALL_HTTP): a variable costs no text of its own.
bool ViewServerVariable(const HttpRequest& request, std::string_view name,
                        std::string_view* value, std::string* computed) {
  // Overrides come first, so they can replace built-in variables and HTTP_ names alike.
  for (const auto& [key, overridden] : request.overrides)
    if (key == name) {
      *value = overridden;
      return true;
    }
  if (name.substr(0, 5) == "HTTP_") return LookupHttpHeader(request, name, value);
  // Names are compared exactly. REMOTE_USER and AUTH_TYPE are known but empty, which differs from
  // the false of an unknown name. CONTENT_LENGTH counts the body held here, not what the client's
  // header claimed.
  if (name == "REMOTE_ADDR") *value = request.remoteAddr;
  else if (name == "REMOTE_HOST")
    *value = request.remoteHost.empty() ? request.remoteAddr : request.remoteHost;
  else if (name == "SERVER_SOFTWARE") *value = SERVER_SOFTWARE;
  else if (name == "CONTENT_LENGTH") *value = *computed = std::to_string(request.body.size());
  else if (name == "CONTENT_TYPE") *value = request.Header("Content-Type");
  else if (name == "GATEWAY_INTERFACE") *value = "CGI/1.1";
  else if (name == "PATH_INFO") *value = request.pathInfo;
  else if (name == "PATH_TRANSLATED") *value = request.pathTranslated;
  else if (name == "QUERY_STRING") *value = request.query;
  else if (name == "REMOTE_USER" || name == "AUTH_TYPE") *value = "";
  else if (name == "REQUEST_METHOD") *value = request.method;
  else if (name == "SCRIPT_NAME") *value = request.scriptName;
  else if (name == "SERVER_NAME") *value = request.serverName;
  else if (name == "SERVER_PORT") *value = request.serverPort;
  else if (name == "SERVER_PROTOCOL") *value = request.protocol;
  else if (name == "URL") *value = request.urlPath;
  else if (name == "ALL_HTTP") *value = *computed = AllHttp(request);
  else return false;
  return true;
}

}  // namespace

bool LookupServerVariable(const HttpRequest& request, std::string_view name,
                          std::string* value) {
  // The view may point into computed, so the text is copied out before this function returns.
  std::string computed;
  std::string_view view;
  if (!ViewServerVariable(request, name, &view, &computed)) return false;
  value->assign(view);
  return true;
}

BOOL CopyServerVariable(const HttpRequest& request, const char* name, void* buffer,
                        DWORD* size) {
  if (!name || !size) return 0;
  // Only CONTENT_LENGTH (short: no allocation) and ALL_HTTP are computed into it. Not a
  // thread_local: the Windows build's per-thread objects with destructors are destroyed
  // after their storage at a thread's exit.
  std::string computed;
  std::string_view value;
  if (!ViewServerVariable(request, name, &value, &computed)) {
    *size = 0;
    return 0;
  }
  // The size includes the terminator: "GET" needs 4. Even an empty value needs 1, so a *size of 0
  // on failure can only mean an unknown name.
  DWORD needed = DWORD(value.size() + 1);
  // A null buffer is a way to ask for the size.
  if (!buffer || *size < needed) {
    *size = needed;
    return 0;
  }
  std::memcpy(buffer, value.data(), value.size());
  static_cast<char*>(buffer)[value.size()] = '\0';
  *size = needed;
  return 1;
}
