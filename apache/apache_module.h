#pragma once
// The module record and what every file of mod_quivex shares: the Apache headers it
// needs, the per-directory and global settings, and the library it drives.
#include <httpd.h>
#include <http_config.h>
#include <http_log.h>

#include "host/module.h"

extern "C" {
APLOG_USE_MODULE(quivex);  // declares quivex_module; log lines carry the module's name
}

// Settings of a directory or location, merged from the outside in.
struct QuivexDirConfig {
  int filter = -1;                    // QuivexFilter: 1 On, 0 Off, -1 not set (Off)
  const char* extensionPrefix = nullptr;  // QuivexExtensionPrefix, null: not set
  apr_off_t maxBody = -1;             // QuivexMaxBody, -1: not set
};

constexpr const char* EXTENSION_HANDLER = "quivex-extension";
constexpr const char* DEFAULT_EXTENSION_PREFIX = "/scripts/quivex";
constexpr apr_off_t DEFAULT_MAX_BODY = apr_off_t(1) << 20;

inline const QuivexDirConfig& DirConfigOf(const request_rec* r) {
  return *static_cast<const QuivexDirConfig*>(
      ap_get_module_config(r->per_dir_config, &quivex_module));
}
inline bool FilterOn(const QuivexDirConfig& c) { return c.filter == 1; }
inline const char* ExtensionPrefix(const QuivexDirConfig& c) {
  return c.extensionPrefix ? c.extensionPrefix : DEFAULT_EXTENSION_PREFIX;
}
inline apr_off_t MaxBody(const QuivexDirConfig& c) {
  return c.maxBody >= 0 ? c.maxBody : DEFAULT_MAX_BODY;
}

// Server-wide settings (main server only), read from the configuration.
struct QuivexGlobalConfig {
  const char* library = nullptr;   // QuivexLibrary, null: the installed default
  const char* registry = nullptr;  // QuivexRegistry, null: the library's own default
};
QuivexGlobalConfig& GlobalConfig();

// The library of this process, once the child has loaded it; null before and when
// loading failed (requests that need it are then refused, never served unexpanded).
const Module* LoadedLibrary();
// Whether the library's filter asked for this notification (SF_NOTIFY_...).
bool FilterWants(DWORD notification);
