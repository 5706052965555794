#pragma once
// The filter context of one connection: the record the module sees, bound to the request
// in progress so that GetServerVariable and AllocMem answer for it.
#include "http_request.h"
#include "module.h"
#include "platform/isapi.h"
#include "request_memory.h"
#include "request_notes.h"

class ConnectionFilterContext {
 public:
  explicit ConnectionFilterContext(const Module& module);
  ~ConnectionFilterContext();  // ends the request in progress, if any
  ConnectionFilterContext(const ConnectionFilterContext&) = delete;
  ConnectionFilterContext& operator=(const ConnectionFilterContext&) = delete;

  HTTP_FILTER_CONTEXT* get() { return &context_; }
  bool HoldsText() const { return context_.pFilterContext != nullptr; }
  size_t MemoryHeld() const { return memory_.total(); }  // AllocMem's blocks of the request

  // From the URL map to the last byte of a request's response.
  void BeginRequest(const HttpRequest* request);
  // What the module told about the request in progress (message_listener.h).
  RequestNotes& Notes() { return notes_; }
  // The notes of the connection whose filter context pfc is; null for none.
  static RequestNotes* NotesOf(HTTP_FILTER_CONTEXT* pfc);
  // The request is over, however it ended: the module is told (so that it removes what the
  // request left behind, such as a header side file its response never used), then the
  // request's memory is freed and the module's slot points into it no more.
  void EndRequest();

 private:
  static BOOL WINAPI GetServerVariable(HTTP_FILTER_CONTEXT* pfc, LPSTR name, LPVOID buffer,
                                       LPDWORD size);
  static void* WINAPI AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD reserved);
  static ConnectionFilterContext* Of(HTTP_FILTER_CONTEXT* pfc);

  HTTP_FILTER_CONTEXT context_;
  const Module& module_;
  const HttpRequest* request_ = nullptr;
  RequestMemory memory_;
  RequestNotes notes_;
};
