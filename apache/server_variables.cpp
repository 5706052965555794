/*
 * Answers the library's questions about a request by variable name. LookupServerVariable picks the
 * source: Apache's record, its header table, or the host's own values in RequestVariables.
 * CopyServerVariable then applies the buffer contract to the text found, so a null from the
 * look-up means "unknown" while an empty string is a value of size 1.
 */
#include "server_variables.h"

#include <apr_strings.h>
#include <apr_tables.h>
#include <http_core.h>

#include <cstring>

namespace {

char HeaderNameChar(char c) {
  if (c == '-') return '_';
  // Plain ASCII arithmetic, so the result does not depend on the server's locale.
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// HTTP_X_Y names the request header X-Y (any case) or X_Y.
bool HeaderMatches(const char* header, std::string_view suffix) {
  size_t i = 0;
  for (; header[i] && i < suffix.size(); ++i)
    if (HeaderNameChar(header[i]) != suffix[i]) return false;
  // Both must end together, or HTTP_HOST would also match a header named Hostname.
  return header[i] == '\0' && i == suffix.size();
}

// The first matching entry in table order wins; later ones with the same name are not joined to
// it.
const char* LookupHttpHeader(const request_rec* r, std::string_view suffix) {
  const apr_array_header_t* fields = apr_table_elts(r->headers_in);
  const auto* entries = reinterpret_cast<const apr_table_entry_t*>(fields->elts);
  for (int i = 0; i < fields->nelts; ++i)
    if (entries[i].key && HeaderMatches(entries[i].key, suffix)) return entries[i].val;
  return nullptr;
}

const char* AllHttp(request_rec* r) {
  const apr_array_header_t* fields = apr_table_elts(r->headers_in);
  const auto* entries = reinterpret_cast<const apr_table_entry_t*>(fields->elts);
  // The 1 is for the final terminator. Each header adds its prefix, name, colon, value and
  // newline: Host with the value abc takes 5 + 4 + 1 + 3 + 1 = 14 bytes.
  size_t total = 1;
  for (int i = 0; i < fields->nelts; ++i)
    if (entries[i].key)
      total += 5 + std::strlen(entries[i].key) + 1 + std::strlen(entries[i].val) + 1;
  char* all = static_cast<char*>(apr_palloc(r->pool, total));
  char* out = all;
  // This pass must skip the same entries as the sizing pass, since the writes have no bounds check
  // of their own.
  for (int i = 0; i < fields->nelts; ++i) {
    if (!entries[i].key) continue;
    std::memcpy(out, "HTTP_", 5);
    out += 5;
    for (const char* c = entries[i].key; *c; ++c) *out++ = HeaderNameChar(*c);
    *out++ = ':';
    size_t n = std::strlen(entries[i].val);
    std::memcpy(out, entries[i].val, n);
    out += n;
    *out++ = '\n';
  }
  *out = '\0';
  return all;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

const char* LookupServerVariable(const RequestVariables& vars, std::string_view name) {
  request_rec* r = vars.r;
  // The rest of the name is compared with upper-cased header names, so HTTP_Host finds nothing.
  if (name.substr(0, 5) == "HTTP_") return LookupHttpHeader(r, name.substr(5));
  if (name == "REMOTE_ADDR") return r->useragent_ip;
  if (name == "REMOTE_HOST") return ap_get_useragent_host(r, REMOTE_NAME, nullptr);
  if (name == "SERVER_SOFTWARE") return ap_get_server_banner();
  if (name == "CONTENT_LENGTH") {
    // The host's value takes precedence over the header the client sent.
    if (vars.contentLength) return vars.contentLength;
    const char* header = apr_table_get(r->headers_in, "Content-Length");
    return header ? header : "0";
  }
  if (name == "CONTENT_TYPE") return OrEmpty(apr_table_get(r->headers_in, "Content-Type"));
  if (name == "GATEWAY_INTERFACE") return "CGI/1.1";
  if (name == "PATH_INFO") return vars.pathInfo;
  if (name == "PATH_TRANSLATED") return vars.pathTranslated;
  if (name == "QUERY_STRING") return OrEmpty(r->args);
  if (name == "REMOTE_USER") return OrEmpty(r->user);
  if (name == "AUTH_TYPE") return OrEmpty(r->ap_auth_type);
  if (name == "REQUEST_METHOD") return r->method;
  if (name == "SCRIPT_NAME") return vars.scriptName;
  if (name == "SERVER_NAME") return ap_get_server_name(r);
  if (name == "SERVER_PORT") return apr_itoa(r->pool, ap_get_server_port(r));
  if (name == "SERVER_PROTOCOL") return r->protocol;
  if (name == "URL") return r->uri;
  if (name == "ALL_HTTP") return AllHttp(r);
  return nullptr;
}

BOOL CopyServerVariable(const RequestVariables& vars, const char* name, void* buffer,
                        DWORD* size) {
  if (!name || !size) return 0;
  const char* value = LookupServerVariable(vars, name);
  if (!value) {
    *size = 0;
    return 0;
  }
  size_t needed = std::strlen(value) + 1;
  // A null buffer asks for the size alone. For the value GET, a buffer of 3 bytes fails with *size
  // set to 4.
  if (!buffer || *size < needed) {
    *size = DWORD(needed);
    return 0;
  }
  std::memcpy(buffer, value, needed);
  *size = DWORD(needed);
  return 1;
}
