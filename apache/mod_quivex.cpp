// mod_quivex: Quivex pages inside Apache httpd 2.4. The module loads libquivex.so in
// every child process and drives it only through its exported entry points, as any web
// server with the filter and extension interfaces would:
//
//   QuivexLibrary PATH          the library (server config)
//   QuivexRegistry FILE         its registry file, QUIVEX_REGISTRY (server config)
//   QuivexFilter On|Off         expand the pages of a directory or location (default Off)
//   QuivexExtensionPrefix URL   what comes before the page's URL in the extension's URLs
//   QuivexMaxBody BYTES         the largest request body the extension takes (1 MiB)
//   SetHandler quivex-extension the extension for a location
#include <apr_strings.h>
#include <http_request.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "apache_module.h"
#include "expanded_page.h"
#include "extension_handler.h"
#include "library.h"
#include "raw_data_filter.h"
#include "url_map.h"

namespace {

void* CreateDirConfig(apr_pool_t* pool, char*) {
  return new (apr_palloc(pool, sizeof(QuivexDirConfig))) QuivexDirConfig{};
}

void* MergeDirConfig(apr_pool_t* pool, void* baseConfig, void* addConfig) {
  const auto* base = static_cast<const QuivexDirConfig*>(baseConfig);
  const auto* add = static_cast<const QuivexDirConfig*>(addConfig);
  auto* merged = new (apr_palloc(pool, sizeof(QuivexDirConfig))) QuivexDirConfig{*base};
  if (add->filter != -1) merged->filter = add->filter;
  if (add->extensionPrefix) merged->extensionPrefix = add->extensionPrefix;
  if (add->maxBody != -1) merged->maxBody = add->maxBody;
  return merged;
}

const char* SetLibrary(cmd_parms* cmd, void*, const char* path) {
  if (const char* error = ap_check_cmd_context(cmd, GLOBAL_ONLY)) return error;
  const char* library = ap_server_root_relative(cmd->pool, path);
  if (!library) return "QuivexLibrary: invalid path";
  if (access(library, R_OK) != 0)
    return apr_psprintf(cmd->pool, "QuivexLibrary %s cannot be read: %s", library,
                        std::strerror(errno));
  GlobalConfig().library = library;
  return nullptr;
}

const char* SetRegistry(cmd_parms* cmd, void*, const char* path) {
  if (const char* error = ap_check_cmd_context(cmd, GLOBAL_ONLY)) return error;
  GlobalConfig().registry = ap_server_root_relative(cmd->pool, path);
  return GlobalConfig().registry ? nullptr : "QuivexRegistry: invalid path";
}

const char* SetFilter(cmd_parms*, void* config, int on) {
  static_cast<QuivexDirConfig*>(config)->filter = on ? 1 : 0;
  return nullptr;
}

const char* SetExtensionPrefix(cmd_parms* cmd, void* config, const char* prefix) {
  if (prefix[0] != '/') return "QuivexExtensionPrefix must be a URL path starting with /";
  static_cast<QuivexDirConfig*>(config)->extensionPrefix = apr_pstrdup(cmd->pool, prefix);
  return nullptr;
}

const char* SetMaxBody(cmd_parms*, void* config, const char* bytes) {
  char* end = nullptr;
  long long value = std::strtoll(bytes, &end, 10);
  if (!end || *end || value < 0 || value > 0xFFFFFFFFLL)
    return "QuivexMaxBody must be a number of bytes below 4 GiB";
  static_cast<QuivexDirConfig*>(config)->maxBody = apr_off_t(value);
  return nullptr;
}

// The directive table holds untyped function pointers; each handler has the signature its
// AP_INIT_ kind calls it with.
template <typename Handler>
cmd_func Directive(Handler handler) {
  return reinterpret_cast<cmd_func>(reinterpret_cast<void (*)()>(handler));
}

const command_rec kCommands[] = {
    AP_INIT_TAKE1("QuivexLibrary", Directive(SetLibrary), nullptr, RSRC_CONF,
                  "the path of libquivex.so"),
    AP_INIT_TAKE1("QuivexRegistry", Directive(SetRegistry), nullptr,
                  RSRC_CONF, "the registry file of the library (QUIVEX_REGISTRY)"),
    AP_INIT_FLAG("QuivexFilter", Directive(SetFilter), nullptr,
                 RSRC_CONF | ACCESS_CONF, "On to expand the pages served here"),
    AP_INIT_TAKE1("QuivexExtensionPrefix", Directive(SetExtensionPrefix),
                  nullptr, RSRC_CONF | ACCESS_CONF,
                  "the URL path before the page's URL in the extension's URLs"),
    AP_INIT_TAKE1("QuivexMaxBody", Directive(SetMaxBody), nullptr,
                  RSRC_CONF | ACCESS_CONF, "the largest request body the extension reads"),
    {nullptr, {nullptr}, nullptr, 0, RAW_ARGS, nullptr},
};

int PreConfig(apr_pool_t*, apr_pool_t*, apr_pool_t*) {
  ResetGlobalConfig();
  return OK;
}

int PostConfig(apr_pool_t*, apr_pool_t* plog, apr_pool_t*, server_rec* s) {
  return CheckLibraryReadable(plog, s);
}

void RegisterHooks(apr_pool_t*) {
  static const char* const afterDirectoryIndex[] = {"mod_dir.c", nullptr};
  ap_hook_pre_config(PreConfig, nullptr, nullptr, APR_HOOK_MIDDLE);
  ap_hook_post_config(PostConfig, nullptr, nullptr, APR_HOOK_MIDDLE);
  ap_hook_child_init(LoadLibraryInChild, nullptr, nullptr, APR_HOOK_MIDDLE);
  ap_hook_fixups(UrlMapFixups, afterDirectoryIndex, nullptr, APR_HOOK_LAST);
  ap_hook_handler(ExtensionHandler, nullptr, nullptr, APR_HOOK_MIDDLE);
  ap_hook_handler(ExpandedPageHandler, nullptr, nullptr, APR_HOOK_MIDDLE);
  RegisterRawDataFilter();
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA quivex_module = {
    STANDARD20_MODULE_STUFF,
    CreateDirConfig,
    MergeDirConfig,
    nullptr,
    nullptr,
    kCommands,
    RegisterHooks,
    AP_MODULE_FLAG_NONE,
};
}
