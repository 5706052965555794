#pragma once
// The filter context of one connection: the record the module sees, bound to the request
// in progress so that GetServerVariable and AllocMem answer for it.
#include "http_request.h"
#include "platform/isapi.h"
#include "request_memory.h"

class ConnectionFilterContext {
 public:
  ConnectionFilterContext();
  ConnectionFilterContext(const ConnectionFilterContext&) = delete;
  ConnectionFilterContext& operator=(const ConnectionFilterContext&) = delete;

  HTTP_FILTER_CONTEXT* get() { return &context_; }
  bool HoldsText() const { return context_.pFilterContext != nullptr; }
  size_t MemoryHeld() const { return memory_.total(); }  // AllocMem's blocks of the request

  // From the URL map to the last byte of a request's response.
  void BeginRequest(const HttpRequest* request);
  // The request's memory is freed; the module's slot must not point into it any more.
  void EndRequest();

 private:
  static BOOL WINAPI GetServerVariable(HTTP_FILTER_CONTEXT* pfc, LPSTR name, LPVOID buffer,
                                       LPDWORD size);
  static void* WINAPI AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD reserved);
  static ConnectionFilterContext* Of(HTTP_FILTER_CONTEXT* pfc);

  HTTP_FILTER_CONTEXT context_;
  const HttpRequest* request_ = nullptr;
  RequestMemory memory_;
};
