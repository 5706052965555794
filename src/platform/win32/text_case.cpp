/*
 * Upper-cases a NUL-terminated string in place by the system's rules.
 */
#include <cstring>

#include "platform/text.h"
#include "platform/win32/windows_headers.h"

void SystemUpperInPlace(char* text) {
  size_t n = std::strlen(text);
  if (n > 0) CharUpperBuffA(text, DWORD(n));
}
