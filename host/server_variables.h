#pragma once
// The server variables that the module reads, computed from the request.
#include <string>
#include <string_view>

#include "http_request.h"
#include "platform/isapi.h"

// The value of a server variable: REMOTE_ADDR, REMOTE_HOST, SERVER_SOFTWARE,
// CONTENT_LENGTH, CONTENT_TYPE, GATEWAY_INTERFACE, PATH_INFO, PATH_TRANSLATED,
// QUERY_STRING, REMOTE_USER, REQUEST_METHOD, SCRIPT_NAME, SERVER_NAME, SERVER_PORT,
// SERVER_PROTOCOL, URL, HTTP_<header> for every request header, ALL_HTTP. False for any
// other name.
bool LookupServerVariable(const HttpRequest& request, std::string_view name,
                          std::string* value);

// GetServerVariable's contract: *size is the buffer size on entry and the value's size
// with its terminator on return; false when the variable is unknown (*size 0) or the
// value does not fit (nothing copied, *size the size needed).
BOOL CopyServerVariable(const HttpRequest& request, const char* name, void* buffer,
                        DWORD* size);

constexpr const char* SERVER_SOFTWARE = "Quivex-serve/" QUIVEX_VERSION;
