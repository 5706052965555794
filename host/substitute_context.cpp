/*
 * Plays the web server's part for the module without a network. The constructor wires the filter
 * context and ControlBlock the extension's block to static callbacks, which find their way back to
 * the object through a pointer to it stored in each structure. Variables, query and body are set
 * first, then the module is called, and what it sends is read from SentHeaders and SentBody.
 */
#include "substitute_context.h"

#include <cstring>
#include <new>

SubstituteRequest::SubstituteRequest() {
  filterContext_.cbSize = sizeof filterContext_;
  filterContext_.Revision = HTTP_FILTER_REVISION;
  // The callbacks recover the object from this pointer, so the object must stay at one address;
  // that is why it cannot be copied.
  filterContext_.ServerContext = this;
  filterContext_.fIsSecurePort = 0;
  filterContext_.pFilterContext = nullptr;
  filterContext_.GetServerVariable = &FilterGetServerVariable;
  filterContext_.AllocMem = &FilterAllocMem;
}

SubstituteRequest::~SubstituteRequest() = default;

void SubstituteRequest::SetVariable(const std::string& name, const std::string& value) {
  variables_[name] = value;
}

// Call it after SetQuery and SetBody: the block points into this object's strings and takes the
// body's size now, so a later change could leave those pointers or sizes stale. pathTranslated is
// not copied and must outlive the block's use.
EXTENSION_CONTROL_BLOCK* SubstituteRequest::ControlBlock(char* pathTranslated) {
  method_ = body_.empty() ? "GET" : "POST";
  contentType_ = body_.empty() ? "" : "application/x-www-form-urlencoded";
  EXTENSION_CONTROL_BLOCK& ecb = controlBlock_;
  // Clears whatever an earlier call left, so callbacks not set below are null.
  ecb = EXTENSION_CONTROL_BLOCK{};
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = HSE_VERSION;
  ecb.ConnID = this;
  ecb.dwHttpStatusCode = 200;
  ecb.lpszMethod = method_.data();
  ecb.lpszQueryString = query_.data();
  ecb.lpszPathInfo = pathInfo_.data();
  ecb.lpszPathTranslated = pathTranslated;
  // Total and available are equal because the whole body is in memory; the extension has nothing
  // more to fetch.
  ecb.cbTotalBytes = DWORD(body_.size());
  ecb.cbAvailable = DWORD(body_.size());
  ecb.lpbData = reinterpret_cast<unsigned char*>(body_.data());
  ecb.lpszContentType = contentType_.data();
  ecb.GetServerVariable = &ExtensionGetServerVariable;
  ecb.WriteClient = &ExtensionWriteClient;
  ecb.ServerSupportFunction = &ExtensionServerSupportFunction;
  return &ecb;
}

BOOL SubstituteRequest::CopyVariable(const char* name, void* buffer, DWORD* size) const {
  if (!name || !size) return 0;
  auto it = variables_.find(name);
  if (it == variables_.end()) return 0;
  const std::string& value = it->second;
  const DWORD needed = DWORD(value.size() + 1);
  // The same two-step use as a server offers: with "abc" stored, a buffer of 3 fails and reports
  // 4, and a second call with 4 bytes succeeds.
  if (!buffer || *size < needed) {
    *size = needed;
    return 0;
  }
  std::memcpy(buffer, value.c_str(), needed);
  *size = needed;
  return 1;
}

static SubstituteRequest* Owner(HTTP_FILTER_CONTEXT* pfc) {
  return pfc ? static_cast<SubstituteRequest*>(pfc->ServerContext) : nullptr;
}

BOOL SubstituteRequest::FilterGetServerVariable(HTTP_FILTER_CONTEXT* pfc, const char* name,
                                                void* buffer, DWORD* size) {
  SubstituteRequest* self = Owner(pfc);
  return self ? self->CopyVariable(name, buffer, size) : 0;
}

// The object keeps ownership, so the module must not free the block, and its address holds until
// the request is destroyed. Memory is zeroed, a size of 0 still yields a distinct block of one
// byte, and failure to allocate it gives null.
void* SubstituteRequest::FilterAllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  SubstituteRequest* self = Owner(pfc);
  if (!self) return nullptr;
  auto block = std::unique_ptr<char[]>(new (std::nothrow) char[size ? size : 1]());
  if (!block) return nullptr;
  self->blocks_.push_back(std::move(block));
  return self->blocks_.back().get();
}

BOOL SubstituteRequest::ExtensionGetServerVariable(HCONN conn, const char* name, void* buffer,
                                                   DWORD* size) {
  auto* self = static_cast<SubstituteRequest*>(conn);
  return self ? self->CopyVariable(name, buffer, size) : 0;
}

BOOL SubstituteRequest::ExtensionWriteClient(HCONN conn, void* buffer, DWORD* bytes, DWORD) {
  auto* self = static_cast<SubstituteRequest*>(conn);
  if (!self || !buffer || !bytes) return 0;
  // Appends by count, so output sent in several calls joins up and zero bytes are kept.
  self->sentBody_.append(static_cast<const char*>(buffer), *bytes);
  return 1;
}

BOOL SubstituteRequest::ExtensionServerSupportFunction(HCONN conn, DWORD request, void* buffer,
                                                       DWORD*, void* data) {
  auto* self = static_cast<SubstituteRequest*>(conn);
  // Sending the response header is the one request supported; others return 0.
  if (!self || request != HSE_REQ_SEND_RESPONSE_HEADER) return 0;
  // A buffer of "404 Not Found" gives "HTTP/1.1 404 Not Found" and a line end, then the header
  // text from data as it stands. A second call replaces the first one's headers.
  self->sentHeaders_ = std::string("HTTP/1.1 ") +
                       (buffer ? static_cast<const char*>(buffer) : "200 OK") + "\r\n";
  if (data) self->sentHeaders_ += static_cast<const char*>(data);
  return 1;
}
