// quivex serve: a document root served over HTTP/1.1 through the module's filter and
// extension entry points.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "body_budget.h"
#include "commands.h"
#include "dev_mode.h"
#include "http_server.h"
#include "lint/lint.h"
#include "message_listener.h"
#include "platform/registry.h"
#include "page_gate.h"
#include "serve_options.h"
#include "system.h"
#include "url_mapping.h"

namespace {

int Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "quivex serve: %s\n", message.c_str());
  return status;
}

// The module's load step reads its registry, so the registry is named before dlopen.
bool LoadServedModule(ServerShared* shared, std::string* error) {
  if (!shared->options.registry.empty() && !UseRegistryFile(shared->options.registry, error))
    return false;
  Module& module = shared->module;
  if (!LoadModule(DefaultModulePath(), &module, error)) return false;
  if (shared->options.debug && module.SetDebugMode)
    module.SetDebugMode(StandardErrorConsole());
  // --debug and --dev: every message on stderr; --dev: each request's own, for its panel.
  if (shared->options.debug || shared->options.dev)
    InstallMessageListener(module, ListenerOptions{true});
  HTTP_FILTER_VERSION filterVersion{};
  filterVersion.dwServerFilterVersion = QUIVEX_FILTER_REVISION;
  HSE_VERSION_INFO extensionVersion{};
  if (!module.GetFilterVersion(&filterVersion) ||
      !module.GetExtensionVersion(&extensionVersion)) {
    *error = "the module refused to load as filter and extension";
    return false;
  }
  module.filterFlags = filterVersion.dwFlags;
  return true;
}

}  // namespace

int RunServe(int argc, char** argv) {
  ServerShared shared;
  std::string error;
  if (!ParseServeOptions(argc, argv, &shared.options, &error)) return Fail(error, 2);
  if (shared.options.devRemote && !shared.options.dev)
    return Fail("--dev-remote goes with --dev", 2);
  shared.config.root = RealDirectory(shared.options.root);
  if (shared.config.root.empty()) return Fail(shared.options.root + ": no such directory");
  if (shared.config.root == "/") shared.config.root.clear();  // paths are root + "/..."
  shared.config.extensionPrefix = shared.options.extensionPrefix;
  shared.config.cacheControl = shared.options.cacheControl;
  shared.trustedProxies = TrustedProxies(shared.options.trustedProxies);
  IgnoreBrokenPipes();

  // The port first (it may need root), then the user, then the module: its settings and
  // temporary directory belong to the user that serves.
  HttpServer server(shared);
  if (!server.Listen(&error)) return Fail(error);
  // The panels show paths and source lines: only this machine, unless asked for.
  if (shared.options.dev && !shared.options.devRemote && !server.ListensOnLoopback())
    return Fail("--dev listens only on a loopback address (127.0.0.1, ::1): --listen " +
                    shared.options.listenHost + " needs --dev-remote as well",
                2);
  if (!shared.options.user.empty() && !BecomeUser(shared.options.user, &error))
    return Fail(error);
  if (shared.options.user.empty() && RunsAsRoot())
    std::fprintf(stderr, "quivex serve: running as root: the pages' scripts can read and write "
                         "whatever root can; --user NAME serves as that user\n");
  if (!LoadServedModule(&shared, &error)) return Fail(error);
  std::unique_ptr<DevMode> dev;
  if (shared.options.dev) {
    LoadLintSettings();  // the panels' checker reads the settings as a visit does
    dev = std::make_unique<DevMode>(shared.config.root, RegistryFilePath());
    shared.config.dev = dev.get();
  }

  unsigned threads = shared.options.threads;
  // One thread per core: more threads sharing the io_context cost more in its wake-ups
  // than they gain (6 KB static file: 1.5x the requests/s of two per core).
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  if (shared.options.pageThreads == 0) shared.options.pageThreads = std::max(8u, 4 * threads);
  PageGate gate(shared.options.pageThreads, shared.options.maxUnsent);
  shared.config.gate = &gate;
  BodyBudget bodies(shared.options.maxBodies);
  shared.bodies = &bodies;
  std::printf("quivex serve: %s on %s (%u threads)\n",
              shared.config.root.empty() ? "/" : shared.config.root.c_str(),
              server.Address().c_str(), threads);
  if (dev)
    std::printf("quivex serve: development mode: pages with messages get a panel of them, "
                "pages reload when their files change; %s\n",
                server.ListensOnLoopback()
                    ? "listening on loopback only, so only this machine can connect"
                    : "listening beyond loopback (--dev-remote): every visitor sees the "
                      "panels, with paths and source lines");
  std::fflush(stdout);
  server.Run(threads);
  return 0;
}
