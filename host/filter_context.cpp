/*
 * Binds the module's filter context to one request at a time. ServerContext points back at the
 * owning object, which is how the static callbacks find the request and its memory. BeginRequest
 * comes first and EndRequest last; in between, the callbacks answer for that request.
 */
#include "filter_context.h"

#include "server_variables.h"

ConnectionFilterContext::ConnectionFilterContext(const Module& module)
    : context_{}, module_(module) {
  context_.cbSize = sizeof(HTTP_FILTER_CONTEXT);
  context_.Revision = QUIVEX_FILTER_REVISION;
  context_.ServerContext = this;
  context_.fIsSecurePort = 0;
  context_.GetServerVariable = &ConnectionFilterContext::GetServerVariable;
  context_.AllocMem = &ConnectionFilterContext::AllocMem;
}

ConnectionFilterContext* ConnectionFilterContext::Of(HTTP_FILTER_CONTEXT* pfc) {
  return pfc ? static_cast<ConnectionFilterContext*>(pfc->ServerContext) : nullptr;
}

void ConnectionFilterContext::BeginRequest(const HttpRequest* request) {
  // Only the pointer is kept, so the request must outlive EndRequest.
  request_ = request;
  context_.pFilterContext = nullptr;
  notes_.Clear();
}

RequestNotes* ConnectionFilterContext::NotesOf(HTTP_FILTER_CONTEXT* pfc) {
  ConnectionFilterContext* self = Of(pfc);
  return self ? &self->notes_ : nullptr;
}

ConnectionFilterContext::~ConnectionFilterContext() { EndRequest(); }

void ConnectionFilterContext::EndRequest() {
  // The module is told while request_ and its memory are still there, so its callbacks work during
  // the notification. A second call, as from the destructor, finds request_ null and does not
  // notify again.
  if (request_ && module_.FilterWants(SF_NOTIFY_END_OF_REQUEST))
    module_.HttpFilterProc(&context_, SF_NOTIFY_END_OF_REQUEST, nullptr);
  context_.pFilterContext = nullptr;
  memory_.Release();
  request_ = nullptr;
}

BOOL WINAPI ConnectionFilterContext::GetServerVariable(HTTP_FILTER_CONTEXT* pfc, LPSTR name,
                                                       LPVOID buffer, LPDWORD size) {
  ConnectionFilterContext* self = Of(pfc);
  if (!self || !self->request_) {
    if (size) *size = 0;
    return 0;
  }
  return CopyServerVariable(*self->request_, name, buffer, size);
}

void* WINAPI ConnectionFilterContext::AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  ConnectionFilterContext* self = Of(pfc);
  // The block lasts until EndRequest releases it.
  return self ? self->memory_.Allocate(size) : nullptr;
}
