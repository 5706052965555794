#pragma once
// One request as the host hands it to the module: what the client sent and what the host
// decided about it (the page's physical path, the script name and path info).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "body_text.h"

struct HttpRequest {
  std::string method = "GET";
  std::string target;    // as sent: path and query
  std::string urlPath;   // percent-decoded path, "." and ".." resolved
  std::string query;     // after '?', as sent
  std::string protocol = "HTTP/1.1";
  std::vector<std::pair<std::string, std::string>> headers;
  BodyText body;

  std::string remoteAddr = "127.0.0.1";
  std::string remoteHost;  // empty: the address stands for it
  std::string serverName = "localhost";
  std::string serverPort = "80";

  std::string scriptName;
  std::string pathInfo;
  std::string pathTranslated;

  // Server variables that replace the computed ones (quivex expand --var NAME=VALUE).
  std::vector<std::pair<std::string, std::string>> overrides;

  // The first header of that name (case-insensitive), or "" when absent.
  std::string_view Header(std::string_view name) const;

  // Empty as a new request, keeping the room of its texts and of its header list (whose
  // entries are assigned again, not rebuilt, by the next request).
  void Reuse();
  // The memory that its texts and its header list hold besides the record itself.
  size_t Room() const;
  // Empty as a new request, with that memory freed. (Assigning a new request would not
  // free it: a string assigned a short one keeps its own buffer.)
  void FreeRoom();
};
