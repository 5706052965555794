// quivex expand PAGE: one request for a page, as the web server would make it, with the
// body it would send printed on standard output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "extension_call.h"
#include "filter_context.h"
#include "filtered_file.h"
#include "message_listener.h"
#include "module.h"
#include "option_value.h"
#include "system.h"

namespace {

constexpr size_t PAGE_PATH_SIZE = 256;  // the module's path buffers: 255 characters

struct ExpandOptions {
  std::string page;
  std::string registry;
  bool extension = false;
  bool debug = false;
  bool headers = false;
  std::vector<std::pair<std::string, std::string>> variables;
  std::string query, data;
};

int Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "quivex expand: %s\n", message.c_str());
  return status;
}

// False with a one-line reason when the arguments are not understood.
bool ParseOptions(int argc, char** argv, ExpandOptions* o, std::string* error) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) { return TakeOptionValue(argc, argv, &i, out, error); };
    if (arg == "--registry") {
      if (!value(&o->registry)) return false;
    } else if (arg == "--extension") {
      o->extension = true;
    } else if (arg == "--debug") {
      o->debug = true;
    } else if (arg == "--query") {
      if (!value(&o->query)) return false;
    } else if (arg == "--data") {
      if (!value(&o->data)) return false;
    } else if (arg == "--var") {
      std::string pair;
      if (!value(&pair)) return false;
      size_t eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--var wants NAME=VALUE, not '" + pair + "'";
        return false;
      }
      o->variables.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    } else if (arg == "--headers") {
      o->headers = true;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (o->page.empty()) {
      o->page = arg;
    } else {
      *error = "more than one PAGE given";
      return false;
    }
  }
  if (o->page.empty()) *error = "no PAGE given";
  return !o->page.empty();
}

// The request as the server would hand it over: GET, or POST when there is a body.
HttpRequest MakeRequest(const ExpandOptions& o, const std::string& page) {
  HttpRequest request;
  request.method = o.data.empty() ? "GET" : "POST";
  request.query = o.query;
  request.body.assign(o.data.data(), o.data.size());
  request.target = page + (o.query.empty() ? "" : "?" + o.query);
  request.urlPath = request.scriptName = request.pathInfo = page;
  request.pathTranslated = page;
  if (!o.data.empty())
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.overrides = o.variables;
  // The client's address in use: REMOTE_HOST, unless given too, follows it as it does in
  // quivex serve without --resolve.
  for (const auto& [name, value] : o.variables)
    if (name == "REMOTE_ADDR") {
      request.remoteAddr = value;
      break;
    }
  return request;
}

// The whole response, the header block printed first with --headers.
bool PrintResponse(Response* response, bool headers) {
  std::string out;
  while (response->Produce(&out, 1 << 16)) {}
  std::string body = out.substr(std::min(out.size(), response->headerBlock.size()));
  if (headers) std::fwrite(response->headerBlock.data(), 1, response->headerBlock.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace

int RunExpand(int argc, char** argv) {
  ExpandOptions o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) return Fail(error, 2);

  // The module reads its settings when it is loaded, so the registry is named first.
  if (!o.registry.empty() && !UseRegistryFile(o.registry, &error)) return Fail(error, 2);
  Module module;
  if (!LoadModule(DefaultModulePath(), &module, &error)) return Fail(error);
  if (o.debug && module.SetDebugMode) module.SetDebugMode(StandardErrorConsole());
  // --debug: every message on stderr, those that went to the error file too.
  if (o.debug) InstallMessageListener(module, ListenerOptions{true});
  HTTP_FILTER_VERSION filterVersion{};
  HSE_VERSION_INFO extensionVersion{};
  module.GetFilterVersion(&filterVersion);
  module.GetExtensionVersion(&extensionVersion);
  module.filterFlags = filterVersion.dwFlags;

  const std::string page = std::filesystem::absolute(o.page).lexically_normal().string();
  HttpRequest request = MakeRequest(o, page);
  if (o.extension) {
    RequestNotes notes;
    auto response = CallExtension(module, request, false, true, &notes);
    PrintResponse(response.get(), o.headers);
    return 0;
  }
  // Through the filter: URL map, then the header block and the body notifications.
  ConnectionFilterContext context(module);
  context.BeginRequest(&request);
  FileRequestOptions options;
  auto response = ServeFileThroughFilter(module, &context, page, options);
  if (response->status == 404)
    return Fail(o.page + ": nothing to send (page not found)");
  PrintResponse(response.get(), o.headers);
  context.EndRequest();
  return 0;
}
