/*
 * Hands on the system's process id as a fixed-width 32-bit number.
 */
#include "platform/process.h"

#include "platform/win32/windows_headers.h"

uint32_t CurrentProcessId() { return uint32_t(GetCurrentProcessId()); }
