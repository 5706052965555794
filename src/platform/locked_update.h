#pragma once
// Serialised, atomic replacement of a whole file: the read-modify-write under which INI
// files and the registry file are changed. Internal to the platform layer.
//
// Locking: an exclusive open-file-description lock (fcntl F_OFD_SETLKW) on the file
// itself. Such locks exclude other processes and other descriptors of this process alike,
// and work on network file systems. Because a commit replaces the file by rename, a
// waiter may wake holding a lock on a file that is no longer the one at the path: after
// locking, Acquire compares the locked descriptor's inode with the path's and starts over
// when they differ (lock-then-verify). Replace locks the new file before renaming it into
// place, so the hold continues, unbroken, on the new version.
//
// Atomicity: the new content is written to a temporary file in the same directory
// (".<name>.XXXXXX"), given the old file's permission bits, optionally flushed to disk,
// and renamed over the path; readers see the old or the new file, never a torn one.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

class LockedUpdate {
 public:
  LockedUpdate() = default;
  ~LockedUpdate();
  LockedUpdate(const LockedUpdate&) = delete;
  LockedUpdate& operator=(const LockedUpdate&) = delete;

  // Opens path (creating an empty file when missing) and locks it. With followLink a
  // symlink is resolved first, so the link's target is what gets replaced; without, a
  // symlink in its place makes it fail (ELOOP). Anything but a regular file is refused
  // (EISDIR, ENXIO), so no device or pipe is ever read, locked or replaced.
  bool Acquire(const char* path, bool followLink = true);
  bool Locked() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // The locked file's current content; false (EFBIG) when it holds more than limit bytes.
  bool Read(std::string* content, uint64_t limit = UINT64_MAX) const;

  // Replaces the file's content atomically; sync flushes the data and the directory to
  // disk. The lock stays held (now on the new file).
  bool Replace(std::string_view content, bool sync);

  // Replaces the locked file's bytes from offset `from` on by tail, in place (one write,
  // then a truncation when the file got shorter), when the file still holds exactly
  // `size` bytes (false otherwise, nothing written). Cheaper than Replace for a file that
  // only grows or changes at its end; a process killed meanwhile can leave the bytes from
  // `from` on cut short or mixed, never the ones before changed. sync flushes to disk.
  bool RewriteTail(uint64_t size, uint64_t from, std::string_view tail, bool sync);
  int Descriptor() const { return fd_; }

  // Releases the lock. A file that Acquire created and nothing was written to is removed
  // again, so a read-only transaction leaves no empty file behind.
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool replaced_ = false;
};

// The INI flush setting: true when $QUIVEX_FSYNC is set to something other than "0".
bool IniFsyncWanted();
