/*
 * Stateless wrappers over the system's process id and random generator.
 */
#include "platform/process.h"

#include "platform/win32/windows_headers.h"

// RtlGenRandom, exported by advapi32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

uint32_t CurrentProcessId() { return uint32_t(GetCurrentProcessId()); }

bool FillFromSystemRandom(void* out, size_t n) {
  // Without the bound, a size of 0x100000001 would narrow to 1, leaving the rest unfilled.
  return n <= 0xFFFFFFFFu && SystemFunction036(out, ULONG(n)) != 0;
}
