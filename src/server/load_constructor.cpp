// Built into libquivex.so only: when the loader maps the library, run the load step the
// way a server's process-attach notification would.
#include "core/exports.h"

__attribute__((constructor)) static void AttachQuivex() {
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}
