#include "module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#ifndef QUIVEX_MODULE_FROM_BIN
#define QUIVEX_MODULE_FROM_BIN "."
#endif

// Beside the executable in the build tree; in an installed tree the module's directory
// relative to the program's (bin/quivex and lib/quivex/libquivex.so), so that the tree
// works wherever it was installed or unpacked.
std::string DefaultModulePath() {
  if (const char* env = std::getenv("QUIVEX_MODULE"); env && *env) return env;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libquivex.so";
  std::string dir(self, size_t(n));
  dir.erase(dir.find_last_of('/') + 1);
  std::string beside = dir + "libquivex.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return dir + QUIVEX_MODULE_FROM_BIN "/libquivex.so";
}

template <typename Fn>
static bool Find(void* handle, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return *fn != nullptr;
}

bool LoadModule(const std::string& path, Module* module, std::string* error) {
  module->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module->handle) {
    *error = std::string("cannot load module: ") + dlerror();
    return false;
  }
  bool ok = Find(module->handle, "GetFilterVersion", &module->GetFilterVersion) &&
            Find(module->handle, "HttpFilterProc", &module->HttpFilterProc) &&
            Find(module->handle, "GetExtensionVersion", &module->GetExtensionVersion) &&
            Find(module->handle, "HttpExtensionProc", &module->HttpExtensionProc);
  Find(module->handle, "SetDebugMode", &module->SetDebugMode);
  if (!ok) *error = "module " + path + " lacks the filter or extension entry points";
  return ok;
}
