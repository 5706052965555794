#pragma once
// One call of the module's extension for a request: the control block, its callbacks, and
// the response that the extension wrote through them.
#include <memory>

#include "http_request.h"
#include "module.h"
#include "request_notes.h"
#include "response.h"

// Runs HttpExtensionProc for request (pathTranslated, pathInfo, body set) and turns what
// it sent into a response: the status line, the server's headers and the extension's.
// What the module tells about the call goes to notes (none: dropped).
std::unique_ptr<Response> CallExtension(const Module& module, const HttpRequest& request,
                                        bool head, bool keepAlive,
                                        RequestNotes* notes = nullptr);

// The notes of the extension call whose control block has this ConnID.
RequestNotes* ExtensionCallNotes(HCONN conn);
