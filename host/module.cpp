#include "module.h"

#include <cstdlib>

#include "system.h"

std::string DefaultModulePath() {
  if (const char* env = std::getenv("QUIVEX_MODULE"); env && *env) return env;
  return ExecutableDirectory() + MODULE_FILE_NAME;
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
  if (!ok) *error = "module " + path + " lacks the filter or extension entry points";
  return ok;
}
