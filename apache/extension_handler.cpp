#include "extension_handler.h"

#include <apr_buckets.h>
#include <apr_strings.h>
#include <http_protocol.h>
#include <http_request.h>
#include <util_filter.h>

#include <cstring>
#include <string_view>

#include "apache_module.h"
#include "header_block.h"
#include "request_body.h"
#include "served_file_check.h"
#include "server_variables.h"

namespace {

// What the extension sends, straight to Apache's output.
struct ExtensionConnection {
  RequestVariables vars;
  apr_bucket_brigade* out = nullptr;
  bool headerSent = false;
};

ExtensionConnection* Of(HCONN conn) { return static_cast<ExtensionConnection*>(conn); }

BOOL WINAPI GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
  return CopyServerVariable(Of(conn)->vars, name, buffer, size);
}

BOOL WINAPI WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
  ExtensionConnection* c = Of(conn);
  if (!buffer || !bytes || !c->headerSent) return 0;
  if (*bytes == 0) return 1;
  request_rec* r = c->vars.r;
  // Transient: the library frees the text after the call; a filter that keeps the bucket
  // copies it.
  APR_BRIGADE_INSERT_TAIL(c->out, apr_bucket_transient_create(static_cast<const char*>(buffer),
                                                              *bytes, c->out->bucket_alloc));
  apr_status_t rv = ap_pass_brigade(r->output_filters, c->out);
  apr_brigade_cleanup(c->out);
  return rv == APR_SUCCESS;
}

BOOL WINAPI ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD,
                                  LPDWORD data) {
  ExtensionConnection* c = Of(conn);
  if (request != HSE_REQ_SEND_RESPONSE_HEADER || c->headerSent) return 0;
  c->headerSent = true;
  request_rec* r = c->vars.r;
  if (buffer) ApplyStatus(r, static_cast<const char*>(buffer));
  apr_off_t length = -1;
  if (data)
    ApplyHeaderText(r, reinterpret_cast<const char*>(data), HeaderTextUse::Add, &length);
  return 1;
}

// The URL of the page: what follows the prefix, which must end at a '/' or at the end.
const char* PageUrl(const request_rec* r, const char* prefix) {
  size_t n = std::strlen(prefix);
  while (n > 0 && prefix[n - 1] == '/') --n;
  if (std::strncmp(r->uri, prefix, n) != 0) return nullptr;
  if (r->uri[n] != '\0' && r->uri[n] != '/') return nullptr;
  return r->uri + n;
}

// The file Apache would serve for the page's URL, with its access rules applied: OK and
// *translated, or the status to answer.
int LookUpPage(request_rec* r, const char* page, const char** translated) {
  // The look-up decodes the URL again: hand it the page's URL encoded.
  request_rec* sub = ap_sub_req_lookup_uri(ap_escape_uri(r->pool, page), r, nullptr);
  int status = sub->status;
  if (status == HTTP_OK && sub->finfo.filetype == APR_DIR) status = HTTP_NOT_FOUND;
  if (status == HTTP_OK && (!sub->filename || sub->filename[0] != '/')) status = HTTP_NOT_FOUND;
  if (status == HTTP_OK) {
    *translated = sub->path_info && *sub->path_info
                      ? apr_pstrcat(r->pool, sub->filename, sub->path_info, nullptr)
                      : apr_pstrdup(r->pool, sub->filename);
  }
  ap_destroy_sub_req(sub);
  return status == HTTP_OK ? OK : status;
}

int RunExtension(request_rec* r, const Module& library) {
  const QuivexDirConfig& config = DirConfigOf(r);
  const char* page = PageUrl(r, ExtensionPrefix(config));
  if (!page || std::strlen(page) <= 1) return HTTP_NOT_FOUND;
  const char* translated = nullptr;
  if (int status = LookUpPage(r, page, &translated); status != OK) return status;
  // A missing page is handed over too: the library may answer with a fallback page.
  if (int refused = JudgeServedFile(r, translated, ServedUse::Page); refused != OK)
    return refused;

  RequestBody body;
  if (int status = ReadRequestBody(r, MaxBody(config), &body); status != OK) return status;

  ExtensionConnection connection;
  connection.vars.r = r;
  connection.vars.scriptName = apr_pstrmemdup(r->pool, r->uri, size_t(page - r->uri));
  connection.vars.pathInfo = page;
  connection.vars.pathTranslated = translated;
  connection.vars.contentLength = apr_off_t_toa(r->pool, apr_off_t(body.length));
  connection.out = apr_brigade_create(r->pool, r->connection->bucket_alloc);

  const char* contentType = apr_table_get(r->headers_in, "Content-Type");
  EXTENSION_CONTROL_BLOCK ecb{};
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = QUIVEX_EXTENSION_VERSION;
  ecb.ConnID = &connection;
  ecb.lpszMethod = const_cast<char*>(r->method);
  ecb.lpszQueryString = apr_pstrdup(r->pool, r->args ? r->args : "");
  ecb.lpszPathInfo = const_cast<char*>(connection.vars.pathInfo);
  ecb.lpszPathTranslated = const_cast<char*>(translated);
  ecb.cbTotalBytes = DWORD(body.length);
  ecb.cbAvailable = DWORD(body.length);
  ecb.lpbData = reinterpret_cast<unsigned char*>(const_cast<char*>(body.data));
  ecb.lpszContentType = apr_pstrdup(r->pool, contentType ? contentType : "");
  ecb.GetServerVariable = &GetServerVariable;
  ecb.WriteClient = &WriteClient;
  ecb.ServerSupportFunction = &ServerSupportFunction;
  library.HttpExtensionProc(&ecb);

  if (!connection.headerSent) return HTTP_INTERNAL_SERVER_ERROR;
  // Ends the response here (the header alone, when the extension wrote no body).
  APR_BRIGADE_INSERT_TAIL(connection.out, apr_bucket_eos_create(connection.out->bucket_alloc));
  ap_pass_brigade(r->output_filters, connection.out);
  return OK;
}

}  // namespace

int ExtensionHandler(request_rec* r) {
  if (!r->handler || std::strcmp(r->handler, EXTENSION_HANDLER) != 0) return DECLINED;
  try {
    r->allowed |= (AP_METHOD_BIT << M_GET) | (AP_METHOD_BIT << M_POST);
    if (r->method_number != M_GET && r->method_number != M_POST) return HTTP_METHOD_NOT_ALLOWED;
    const Module* library = LoadedLibrary();
    if (!library) return HTTP_SERVICE_UNAVAILABLE;
    return RunExtension(r, *library);
  } catch (...) {
    return HTTP_INTERNAL_SERVER_ERROR;  // nothing may escape into the server
  }
}
