#pragma once
// The server variables that the library reads, taken from Apache's request: the same set
// `quivex serve` offers (REMOTE_ADDR, REMOTE_HOST, SERVER_SOFTWARE, CONTENT_LENGTH,
// CONTENT_TYPE, GATEWAY_INTERFACE, PATH_INFO, PATH_TRANSLATED, QUERY_STRING, REMOTE_USER,
// AUTH_TYPE, REQUEST_METHOD, SCRIPT_NAME, SERVER_NAME, SERVER_PORT, SERVER_PROTOCOL, URL,
// HTTP_<header> for every request header, ALL_HTTP).
#include <httpd.h>

#include <string_view>

#include "platform/isapi.h"

// What the host decided about a request besides what request_rec holds.
struct RequestVariables {
  request_rec* r = nullptr;
  const char* scriptName = "";
  const char* pathInfo = "";
  const char* pathTranslated = "";
  const char* contentLength = nullptr;  // null: the request's Content-Length header, or 0
};

// The value of a variable (memory of the request's pool or static), or null when the
// variable is unknown.
const char* LookupServerVariable(const RequestVariables& vars, std::string_view name);

// GetServerVariable's contract: *size is the buffer size on entry and the value's size
// with its terminator on return; false when the variable is unknown (*size 0) or the
// value does not fit (nothing copied, *size the size needed).
BOOL CopyServerVariable(const RequestVariables& vars, const char* name, void* buffer,
                        DWORD* size);
