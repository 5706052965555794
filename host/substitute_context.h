#pragma once
// A request of the quivex program's own: the filter context (and, for the extension, the
// control block) that a web server would hand to the module, with the server variables
// given on the command line, memory that lives as long as the request, and the response
// that the extension writes collected in memory.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/isapi.h"

class SubstituteRequest {
 public:
  SubstituteRequest();
  ~SubstituteRequest();
  SubstituteRequest(const SubstituteRequest&) = delete;
  SubstituteRequest& operator=(const SubstituteRequest&) = delete;

  // Server variables, by name as the module asks for them (REMOTE_ADDR, HTTP_COOKIE, ...).
  void SetVariable(const std::string& name, const std::string& value);
  // The query string and request body the extension control block carries. A body makes
  // the method POST.
  void SetQuery(const std::string& query) { query_ = query; }
  void SetBody(const std::string& body) { body_ = body; }

  // The filter context: pFilterContext null, GetServerVariable and AllocMem of this request.
  HTTP_FILTER_CONTEXT* FilterContext() { return &filterContext_; }
  // The extension control block for the page at pathTranslated (kept by the caller).
  EXTENSION_CONTROL_BLOCK* ControlBlock(char* pathTranslated);

  // What the extension sent: the header text of its response and the body bytes.
  const std::string& SentHeaders() const { return sentHeaders_; }
  const std::string& SentBody() const { return sentBody_; }

 private:
  static BOOL FilterGetServerVariable(HTTP_FILTER_CONTEXT* pfc, const char* name,
                                      void* buffer, DWORD* size);
  static void* FilterAllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD reserved);
  static BOOL ExtensionGetServerVariable(HCONN conn, const char* name, void* buffer,
                                         DWORD* size);
  static BOOL ExtensionWriteClient(HCONN conn, void* buffer, DWORD* bytes, DWORD reserved);
  static BOOL ExtensionServerSupportFunction(HCONN conn, DWORD request, void* buffer,
                                             DWORD* size, void* data);
  BOOL CopyVariable(const char* name, void* buffer, DWORD* size) const;

  HTTP_FILTER_CONTEXT filterContext_{};
  EXTENSION_CONTROL_BLOCK controlBlock_{};
  std::map<std::string, std::string> variables_;
  std::string query_, body_, method_, contentType_, pathInfo_;
  std::deque<std::unique_ptr<char[]>> blocks_;  // AllocMem blocks, freed with the request
  std::string sentHeaders_, sentBody_;
};
