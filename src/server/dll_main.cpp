// DllMain: the loader's notifications. Attaching the process loads the settings (which
// registers the event source first); nothing else does anything, and nothing is released
// at detach.
#include "core/exports.h"
#include "core/settings.h"

BOOL WINAPI DllMain(ModuleInstance /*instance*/, DWORD reason, void* /*reserved*/) {
  try {
    if (reason == DLL_PROCESS_ATTACH) LoadSettings();
  } catch (...) {
    // The load step reports its own failures; nothing may escape into the loader.
  }
  return 1;
}
