#pragma once
// Locks between processes on Windows. LockFileEx locks are mandatory: a locked byte cannot
// be read or written through another handle. The module's locks therefore take one byte
// far past the end of any real file, so that they exclude other lockers and nobody else:
// readers and writers of the data go on as they do under POSIX's advisory locks. A lock is
// released when its handle is closed, and by the system when the process dies. Internal to
// the platform layer.
#include <cstdint>

#include "platform/win32/windows_headers.h"

constexpr uint64_t LOCK_BYTE_OFFSET = uint64_t(1) << 62;

// Locks the byte at offset through h: waits for it when wait, else fails at once when
// another handle holds it.
bool LockHandleByte(HANDLE h, uint64_t offset, bool wait);
void UnlockHandleByte(HANDLE h, uint64_t offset);
