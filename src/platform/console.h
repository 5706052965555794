#pragma once
// The debug console that a host program hands to the module: a file descriptor here.
#include <cstddef>

using ConsoleHandle = int;

bool WriteConsoleText(ConsoleHandle handle, const char* text, size_t length);
