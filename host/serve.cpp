// quivex serve: a document root served over HTTP/1.1 through the module's filter and
// extension entry points.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "commands.h"
#include "http_server.h"
#include "serve_options.h"
#include "url_mapping.h"

namespace {

int Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "quivex serve: %s\n", message.c_str());
  return status;
}

// The module's load step reads its registry, so the registry is named before dlopen.
bool LoadServedModule(ServerShared* shared, std::string* error) {
  if (!shared->options.registry.empty())
    setenv("QUIVEX_REGISTRY", std::filesystem::absolute(shared->options.registry).c_str(), 1);
  Module& module = shared->module;
  if (!LoadModule(DefaultModulePath(), &module, error)) return false;
  if (shared->options.debug && module.SetDebugMode) module.SetDebugMode(2);
  HTTP_FILTER_VERSION filterVersion{};
  filterVersion.dwServerFilterVersion = HTTP_FILTER_REVISION;
  HSE_VERSION_INFO extensionVersion{};
  if (!module.GetFilterVersion(&filterVersion) ||
      !module.GetExtensionVersion(&extensionVersion)) {
    *error = "the module refused to load as filter and extension";
    return false;
  }
  return true;
}

}  // namespace

int RunServe(int argc, char** argv) {
  ServerShared shared;
  std::string error;
  if (!ParseServeOptions(argc, argv, &shared.options, &error)) return Fail(error, 2);
  shared.config.root = RealDirectory(shared.options.root);
  if (shared.config.root.empty()) return Fail(shared.options.root + ": no such directory");
  if (shared.config.root == "/") shared.config.root.clear();  // paths are root + "/..."
  shared.config.extensionPrefix = shared.options.extensionPrefix;
  shared.config.cacheControl = shared.options.cacheControl;
  shared.trustedProxies = TrustedProxies(shared.options.trustedProxies);
  signal(SIGPIPE, SIG_IGN);
  if (!LoadServedModule(&shared, &error)) return Fail(error);

  HttpServer server(shared);
  if (!server.Listen(&error)) return Fail(error);
  unsigned threads = shared.options.threads;
  // One thread per core: more threads sharing the io_context cost more in its wake-ups
  // than they gain (6 KB static file: 1.5x the requests/s of two per core).
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  std::printf("quivex serve: %s on %s (%u threads)\n",
              shared.config.root.empty() ? "/" : shared.config.root.c_str(),
              server.Address().c_str(), threads);
  std::fflush(stdout);
  server.Run(threads);
  return 0;
}
