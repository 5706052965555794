#pragma once
// The debug console that a host program hands to the module: a file descriptor on POSIX,
// an output handle (a console, a pipe or a file) on Windows.
#include <cstddef>

#ifdef _WIN32
using ConsoleHandle = void*;  // HANDLE
#else
using ConsoleHandle = int;
#endif

// The handle that is no console (a host that gives none).
inline ConsoleHandle NoConsole() { return ConsoleHandle(-1); }

bool WriteConsoleText(ConsoleHandle handle, const char* text, size_t length);

// The process's standard error as a console (descriptor 2, or its handle on Windows).
ConsoleHandle ConsoleOfStandardError();
