/*
 * Keeps the HTTP_FILTER_CONTEXT shown to the module and leads its callbacks back to the request in
 * progress. ServerContext holds this object's own address, from which the static callbacks find
 * it. BeginRequest binds a request, and EndRequest unbinds it and releases its memory.
 */
#include "filter_context.h"

#include "server_variables.h"

ConnectionFilterContext::ConnectionFilterContext() : context_{} {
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
  request_ = request;
  context_.pFilterContext = nullptr;
}

void ConnectionFilterContext::EndRequest() {
  context_.pFilterContext = nullptr;
  memory_.Release();
  request_ = nullptr;
}

BOOL WINAPI ConnectionFilterContext::GetServerVariable(HTTP_FILTER_CONTEXT* pfc, LPSTR name,
                                                       LPVOID buffer, LPDWORD size) {
  ConnectionFilterContext* self = Of(pfc);
  // Between requests there is nothing to read from, so the call fails with a size of 0.
  if (!self || !self->request_) {
    if (size) *size = 0;
    return 0;
  }
  return CopyServerVariable(*self->request_, name, buffer, size);
}

void* WINAPI ConnectionFilterContext::AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  ConnectionFilterContext* self = Of(pfc);
  // The block belongs to memory_ and lasts until EndRequest.
  return self ? self->memory_.Allocate(size) : nullptr;
}
