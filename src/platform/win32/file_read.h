#pragma once
// Opening and reading whole files on Windows, shared by the INI reads and the locked
// updates. Internal to the platform layer.
#include <cstdint>
#include <string>

#include "platform/file_identity.h"
#include "platform/win32/windows_headers.h"

// path opened for reading, shared with writers and with a replace: only a file on disk,
// a link refused unless followLink. INVALID_HANDLE_VALUE on failure, with errno EISDIR
// (a directory), ENXIO (a device or pipe), ELOOP (a refused link) or 0 (anything else,
// GetLastError telling what).
HANDLE OpenForReading(const char* path, bool followLink);

// Whether path names something that is no file on disk: a device (NUL, CON, COM1, a
// console, a Unix device under one of Wine's drives) or a pipe. Decided without reading
// from it, and a named pipe without connecting to it: the full form the system gives the
// path (GetFullPathName) lies in the device namespace ("\\.\NUL", "\\.\pipe\x"),
// or, where the path's attributes cannot be read (as a device's cannot) for another
// reason than its absence, what opens there with no access rights is no disk file.
bool NamesNoDiskFile(const char* path, bool followLink);

// The whole file at path and its identity; false (errno EFBIG) when it holds more than
// limit bytes, or as OpenForReading.
bool ReadWholeFileAt(const char* path, bool followLink, uint64_t limit, FileIdentity* id,
                     std::string* out);
