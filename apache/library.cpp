/*
 * Holds one process's global settings and library module, and decides when request code may use
 * that module. Configuration fills the settings, a startup check tests the resulting path, and
 * each child then loads the library and calls its version entry points. Only when both accept does
 * the module become visible through LoadedLibrary.
 */
#include "library.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "apache_module.h"

namespace {

QuivexGlobalConfig g_config;
Module g_module;
bool g_loaded = false;

const char* LibraryPath() { return g_config.library ? g_config.library : QUIVEX_DEFAULT_LIBRARY; }

}  // namespace

QuivexGlobalConfig& GlobalConfig() { return g_config; }

const Module* LoadedLibrary() { return g_loaded ? &g_module : nullptr; }

bool FilterWants(DWORD notification) { return g_module.FilterWants(notification); }

// The stored paths point into configuration pool memory, which a restart clears, so they must be
// dropped before the directives are read again.
void ResetGlobalConfig() { g_config = QuivexGlobalConfig{}; }

int CheckLibraryReadable(apr_pool_t*, server_rec* s) {
  if (access(LibraryPath(), R_OK) == 0) return OK;
  ap_log_error(APLOG_MARK, APLOG_EMERG, errno, s,
               "QuivexLibrary %s cannot be read: set QuivexLibrary to the path of libquivex.so",
               LibraryPath());
  return HTTP_INTERNAL_SERVER_ERROR;
}

void LoadLibraryInChild(apr_pool_t*, server_rec* s) {
  // Children start one by one, before their worker threads: the environment is ours.
  if (g_config.registry) setenv("QUIVEX_REGISTRY", g_config.registry, 1);
  std::string error;
  if (!LoadModule(LibraryPath(), &g_module, &error)) {
    ap_log_error(APLOG_MARK, APLOG_ERR, 0, s,
                 "%s: pages and the extension answer 503 in this process", error.c_str());
    return;
  }
  HTTP_FILTER_VERSION filter{};
  filter.dwServerFilterVersion = QUIVEX_FILTER_REVISION;
  HSE_VERSION_INFO extension{};
  // A refusal by the filter skips the extension's call; either refusal leaves g_loaded false, so
  // LoadedLibrary stays null although g_module is filled.
  if (!g_module.GetFilterVersion(&filter) || !g_module.GetExtensionVersion(&extension)) {
    ap_log_error(APLOG_MARK, APLOG_ERR, 0, s,
                 "%s refused to start: pages and the extension answer 503 in this process",
                 LibraryPath());
    return;
  }
  // FilterWants depends on these flags, so they are stored before the module is published.
  g_module.filterFlags = filter.dwFlags;
  g_loaded = true;
  ap_log_error(APLOG_MARK, APLOG_DEBUG, 0, s, "loaded %s: %s, %s", LibraryPath(),
               filter.lpszFilterDesc, extension.lpszExtensionDesc);
}
