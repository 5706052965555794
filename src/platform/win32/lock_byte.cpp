/*
 * Takes and releases an exclusive one-byte lock through a handle; both calls build the same
 * OVERLAPPED position, because an unlock must name exactly the range that was locked.
 */
#include "platform/win32/lock_byte.h"

static OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset & 0xFFFFFFFFu);
  at.OffsetHigh = DWORD(offset >> 32);
  return at;
}

bool LockHandleByte(HANDLE h, uint64_t offset, bool wait) {
  OVERLAPPED at = At(offset);
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(h, flags, 0, 1, 0, &at) != 0;
}

void UnlockHandleByte(HANDLE h, uint64_t offset) {
  OVERLAPPED at = At(offset);
  UnlockFileEx(h, 0, 1, 0, &at);
}
