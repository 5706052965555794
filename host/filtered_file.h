#pragma once
// A file sent the way the server sends it to a filter: the URL map before the file is
// opened, then the header block and the body chunks through the send-raw-data
// notification. The body sent is exactly the final header block's Content-Length.
#include <memory>
#include <string>

#include "filter_context.h"
#include "module.h"
#include "page_gate.h"
#include "response.h"

struct FileRequestOptions {
  bool head = false;        // HEAD: the header block only
  bool keepAlive = true;    // the Connection header to announce
  // The request's conditional and range headers, for files sent unexpanded (none: the
  // file as it is, without validators).
  const HttpRequest* request = nullptr;
  std::string cacheControl;  // of files sent unexpanded; empty: none
  PageGate* gate = nullptr;  // admits the module's call; none when null
};

// The answer to a request that the page gate refused: 503, to be tried again shortly. A
// refusal for want of threads is tried again by the server itself for a while before it
// is sent; one for want of memory is sent at once (slow clients free it slowly).
std::unique_ptr<Response> MakeRefusedResponse(PageGate::Verdict verdict, bool head,
                                              bool keepAlive);

// Runs the URL map for physicalPath and prepares the response for the file it leaves
// (the page, a fallback page, or none: 404). The context must have begun the request.
std::unique_ptr<Response> ServeFileThroughFilter(const Module& module,
                                                 ConnectionFilterContext* context,
                                                 const std::string& physicalPath,
                                                 const FileRequestOptions& options);

// A short response the host makes itself ("404 Not Found" and the like).
std::unique_ptr<Response> MakeStatusResponse(int status, bool head, bool keepAlive,
                                             const std::string& extraHeaders = "");

const char* StatusText(int status);
