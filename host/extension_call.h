#pragma once
// One call of the module's extension for a request: the control block, its callbacks, and
// the response that the extension wrote through them.
#include <memory>

#include "http_request.h"
#include "module.h"
#include "response.h"

// Runs HttpExtensionProc for request (pathTranslated, pathInfo, body set) and turns what
// it sent into a response: the status line, the server's headers and the extension's.
std::unique_ptr<Response> CallExtension(const Module& module, const HttpRequest& request,
                                        bool head, bool keepAlive);
