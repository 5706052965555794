#pragma once
// An open file as the system names it: a descriptor on POSIX, a HANDLE on Windows.
// Internal to the platform layer.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// The value that names no file (-1, which is INVALID_HANDLE_VALUE on Windows).
inline NativeFile NoNativeFile() { return NativeFile(-1); }
