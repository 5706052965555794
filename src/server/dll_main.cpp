// DllMain: the loader's notifications. Attaching the process loads the settings (which
// registers the event source first); nothing else does anything, and nothing is released
// at detach.
#include "server/exports.h"
#include "server/settings.h"

BOOL WINAPI DllMain(ModuleInstance /*instance*/, DWORD reason, void* /*reserved*/) {
  try {
    if (reason == DLL_PROCESS_ATTACH) LoadSettings();
  } catch (...) {
    // The load step reports its own failures; nothing may escape into the loader.
  }
  return 1;
}
