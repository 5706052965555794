#include "url_map.h"

#include <apr_file_info.h>
#include <apr_strings.h>
#include <http_protocol.h>
#include <http_request.h>

#include <array>
#include <cstring>

#include "apache_module.h"
#include "expanded_page.h"
#include "raw_data_filter.h"
#include "request_context.h"
#include "served_file_check.h"

namespace {

constexpr size_t PHYSICAL_PATH_BUFFER = 4096;

bool ServedAsFile(const request_rec* r) {
  return !r->handler || std::strcmp(r->handler, "default-handler") == 0;
}

// Requests of the filter: a main request (not a look-up of mod_dir, mod_autoindex or an
// include) that Apache answers by sending a file, with a method that sends one.
bool IsFilterCandidate(const request_rec* r) {
  if (r->main || !ServedAsFile(r)) return false;
  if (r->method_number != M_GET && r->method_number != M_POST) return false;
  if (r->finfo.filetype != APR_REG && r->finfo.filetype != APR_NOFILE) return false;
  // A file with path info after it is refused by the file handler unless accepted.
  if (r->finfo.filetype == APR_REG && r->path_info && *r->path_info &&
      r->used_path_info != AP_REQ_ACCEPT_PATH_INFO)
    return false;
  return true;
}

// The file the URL names: for a missing one, Apache has split the part that does not
// exist off into the path info.
const char* PhysicalPath(const request_rec* r) {
  if (r->finfo.filetype == APR_NOFILE && r->path_info && *r->path_info)
    return apr_pstrcat(r->pool, r->filename, r->path_info, nullptr);
  return r->filename;
}

// The library chose another file (a fallback page): Apache serves that one, once the rule
// on side files has judged it.
int SwitchToFile(request_rec* r, const char* path) {
  bool regular = false;
  if (int refused = JudgeServedFile(r, path, ServedUse::Page, &regular); refused != OK)
    return refused;
  if (!regular) return HTTP_NOT_FOUND;  // nothing there to send
  r->filename = apr_pstrdup(r->pool, path);
  r->canonical_filename = r->filename;
  r->path_info = apr_pstrdup(r->pool, "");
  if (apr_stat(&r->finfo, r->filename, APR_FINFO_MIN, r->pool) != APR_SUCCESS)
    r->finfo.filetype = APR_NOFILE;
  return OK;
}

// The validators and ranges of a request are about the file; the expanded text is new on
// every request, so it is sent whole and with a 200.
void DropConditions(request_rec* r) {
  for (const char* name : {"If-Modified-Since", "If-Unmodified-Since", "If-None-Match",
                           "If-Match", "If-Range", "Range"})
    apr_table_unset(r->headers_in, name);
}

// However the request ends (the client gone, a body that failed, an answer other than the
// page), the library hears of it when the request's pool goes, before the pool's memory
// does, and removes what the request left behind: a header side file its response never
// used.
apr_status_t NotifyEndOfRequest(void* data) {
  auto* context = static_cast<RequestFilterContext*>(data);
  if (const Module* library = LoadedLibrary())
    library->HttpFilterProc(&context->pfc, SF_NOTIFY_END_OF_REQUEST, nullptr);
  return APR_SUCCESS;
}

// The URL map of the library for physical.
int RunUrlMap(request_rec* r, const Module& library, const char* physical) {
  RequestFilterContext* context = MakeFilterContext(r);
  if (FilterWants(SF_NOTIFY_END_OF_REQUEST))
    apr_pool_cleanup_register(r->pool, context, NotifyEndOfRequest, apr_pool_cleanup_null);
  context->vars.scriptName = r->uri;
  context->vars.pathInfo = r->uri;
  context->vars.pathTranslated = physical;

  size_t length = std::strlen(physical);
  if (length >= PHYSICAL_PATH_BUFFER) return DECLINED;
  std::array<char, PHYSICAL_PATH_BUFFER> path;
  std::memcpy(path.data(), physical, length + 1);
  HTTP_FILTER_URL_MAP map{r->uri, path.data(), DWORD(path.size())};
  library.HttpFilterProc(&context->pfc, SF_NOTIFY_URL_MAP, &map);
  path.back() = '\0';

  if (std::strcmp(path.data(), physical) != 0) {
    int refused = SwitchToFile(r, path.data());
    if (refused != OK) return refused;
  }
  if (!context->pfc.pFilterContext) return DECLINED;
  // No file is sent, so nothing is substituted; the request's end tells the library.
  if (r->finfo.filetype != APR_REG) return DECLINED;
  DropConditions(r);
  if (FilterWants(SF_NOTIFY_SEND_RAW_DATA)) {
    AddRawDataFilter(r, context);
    r->handler = EXPANDED_PAGE_HANDLER;  // the file's bytes would only be dropped
  }
  return DECLINED;
}

int CheckAndMap(request_rec* r) {
  const char* physical = PhysicalPath(r);
  if (int refused = JudgeServedFile(r, physical, ServedUse::AnyFile); refused != OK)
    return refused;
  ap_log_rerror(APLOG_MARK, APLOG_TRACE1, 0, r, "fixups: %s (filter %s, handler %s%s)",
                physical, FilterOn(DirConfigOf(r)) ? "on" : "off",
                r->handler ? r->handler : "-", r->main ? ", subrequest" : "");
  if (FilterOn(DirConfigOf(r)) && IsFilterCandidate(r)) {
    const Module* library = LoadedLibrary();
    if (!library) return HTTP_SERVICE_UNAVAILABLE;  // never the page's source instead
    if (FilterWants(SF_NOTIFY_URL_MAP)) {
      // The URL map counts and logs the visit: a request whose body does not arrive whole
      // (or is over LimitRequestBody) gets Apache's error instead, and is not counted.
      if (int status = ap_discard_request_body(r); status != OK) return status;
      if (int status = RunUrlMap(r, *library, physical); status != DECLINED) return status;
    }
  }
  return DECLINED;
}

}  // namespace

int UrlMapFixups(request_rec* r) {
  if (!r->filename || r->filename[0] != '/') return DECLINED;  // not a file (a proxy, ...)
  try {
    return CheckAndMap(r);
  } catch (...) {
    // Nothing may escape into the server (memory ran out).
    return HTTP_INTERNAL_SERVER_ERROR;
  }
}
