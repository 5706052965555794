#include "http_request.h"

#include <strings.h>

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
