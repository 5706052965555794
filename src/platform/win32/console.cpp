// The debug console: any output handle (a console, a pipe, a file).
#include "platform/console.h"

#include "platform/win32/windows_headers.h"

ConsoleHandle ConsoleOfStandardError() { return GetStdHandle(STD_ERROR_HANDLE); }

bool WriteConsoleText(ConsoleHandle handle, const char* text, size_t length) {
  if (handle == NoConsole() || handle == nullptr) return false;
  while (length > 0) {
    DWORD chunk = length > 0x10000000u ? 0x10000000u : DWORD(length);
    DWORD written = 0;
    if (!WriteFile(handle, text, chunk, &written, nullptr) || written == 0) return false;
    text += written;
    length -= written;
  }
  return true;
}
