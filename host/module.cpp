#include "module.h"

#include <cstdlib>

#include "system.h"

#ifndef QUIVEX_MODULE_FROM_BIN
#define QUIVEX_MODULE_FROM_BIN "."
#endif

// Beside the executable in the build tree; in an installed tree the module's directory
// relative to the program's (bin/quivex and lib/quivex/libquivex.so), so that the tree
// works wherever it was installed or unpacked.
std::string DefaultModulePath() {
  if (const char* env = std::getenv("QUIVEX_MODULE"); env && *env) return env;
  std::string dir = ExecutableDirectory();
  std::string beside = dir + MODULE_FILE_NAME;
  if (dir.empty() || TypeOfPath(beside) != PathType::Missing) return beside;
  return dir + QUIVEX_MODULE_FROM_BIN "/" + MODULE_FILE_NAME;
}

template <typename Fn>
static bool Find(void* handle, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(FindLibrarySymbol(handle, name));
  return *fn != nullptr;
}

bool LoadModule(const std::string& path, Module* module, std::string* error) {
  module->handle = LoadSharedLibrary(path, error);
  if (!module->handle) return false;
  bool ok = Find(module->handle, "GetFilterVersion", &module->GetFilterVersion) &&
            Find(module->handle, "HttpFilterProc", &module->HttpFilterProc) &&
            Find(module->handle, "GetExtensionVersion", &module->GetExtensionVersion) &&
            Find(module->handle, "HttpExtensionProc", &module->HttpExtensionProc);
  Find(module->handle, "SetDebugMode", &module->SetDebugMode);
  Find(module->handle, "SetMessageListener", &module->SetMessageListener);
  if (!ok) *error = "module " + path + " lacks the filter or extension entry points";
  return ok;
}
