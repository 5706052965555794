#pragma once
// What the host does with one request: the extension for URLs below its prefix, else the
// file of the document root that the URL names, through the filter.
#include <memory>
#include <string>
#include <vector>

#include "dev_mode.h"
#include "filter_context.h"
#include "http_request.h"
#include "module.h"
#include "page_gate.h"
#include "response.h"

struct HostConfig {
  std::string root;  // real path of the document root, no trailing '/'
  std::string extensionPrefix = "/scripts/quivex";
  std::vector<std::string> defaultDocuments = {"Default.htm", "index.htm", "index.html"};
  PageGate* gate = nullptr;  // the bounds on module calls (quivex serve); none when null
  std::string cacheControl;  // Cache-Control of files sent unexpanded; empty: none
  DevMode* dev = nullptr;    // quivex serve --dev; none when null
};

// request holds what the client sent (method, target, headers, body); the handler fills in
// the URL path, query, script name, path info and translated path. The filter context has
// begun this request.
std::unique_ptr<Response> HandleRequest(const HostConfig& config, const Module& module,
                                        ConnectionFilterContext* context,
                                        HttpRequest* request, bool keepAlive);
