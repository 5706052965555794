#pragma once
// Serialised, atomic replacement of a whole file: the read-modify-write under which INI
// files and the registry file are changed. Internal to the platform layer.
//
// Locking: an exclusive open-file-description lock (fcntl F_OFD_SETLKW) on the file
// itself. Such locks exclude other processes and other descriptors of this process alike,
// and work on network file systems (a lock refused for a reason that can pass is asked
// for again a few times). Because a commit replaces the file by rename, a waiter may wake
// holding a lock on a file that is no longer the one at the path: after locking, Acquire
// asks the file system for the locked file's attributes (past any cache of this host's)
// and starts over when the file has lost its name or the path's inode differs
// (lock-then-verify). Replace locks the new file before renaming it into place, so the
// hold continues, unbroken, on the new version.
//
// Threads of one process wait for a path in a process-local queue (path_queue.h) before
// they ask for its lock, so that only one of them at a time sleeps on the file lock.
//
// Atomicity: Replace writes the new content to a temporary file in the same directory
// (".<name>.XXXXXX"), given the old file's permission bits, optionally flushed to disk,
// and renamed over the path; readers see the old or the new file, never a torn one.
// Rewrite does the same without creating a file per write: see there.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

struct PathQueueEntry;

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
  bool Locked() const { return fd_ != NoNativeFile(); }
  // After a failed Acquire: the system's error code when the lock itself was refused (by
  // the file system, after the retries), 0 when the failure lay elsewhere.
  int LockError() const { return lockError_; }
  const std::string& Path() const { return path_; }

  // The locked file's current content; false (EFBIG) when it holds more than limit bytes.
  bool Read(std::string* content, uint64_t limit = UINT64_MAX) const;
  // n bytes of the locked file from offset from; false when it holds fewer.
  bool ReadAt(uint64_t from, size_t n, std::string* out) const;
  // The identity of the file at the path as it is now (the locked one).
  bool Identity(FileIdentity* id) const;
  // Whether that identity alone tells which bytes the file holds, so that a copy read
  // from the same identity may stand for them: not on a file system that other hosts
  // share (another host may have written it without this one seeing its times change),
  // nor where the file system keeps no sub-second times (two versions written within one
  // second can have the same identity).
  bool IdentityTellsContent() const;
  // Once per file system and process: what makes the locked file's file system unfit for
  // files that several hosts update (see TakeSharedFileSystemAdvice); false otherwise.
  bool TakeFileSystemAdvice(std::string* advice) const;

  // Replaces the file's content atomically; sync flushes the data and the directory to
  // disk. The lock stays held (now on the new file).
  bool Replace(std::string_view content, bool sync);

  // Replaces the content as atomically as Replace, in the file itself or in one kept
  // beside it, without creating or removing a file per write:
  //  - in place, with one write from offset 0, when the file does not get shorter, the new
  //    content lies within the first page, and sync is off: the kernel copies one page of
  //    a write as a whole, so a killed process leaves the old text or the new one;
  //  - else into the path's companion (".<name>.pair" beside it, the file's previous
  //    version), which is locked, rewritten, optionally flushed, and exchanged with the
  //    file in one rename (RENAME_EXCHANGE); with sync the directory is flushed too.
  // Either way the file gets a modification time later than the one it had (so that every
  // version the path shows has an identity of its own, however fast they follow each
  // other), and the bytes are changed only under the file's content lock, which readers
  // without a hold take too (LockContentForReading): a reader reads one whole version,
  // also of a companion it opened when that still was the file. Falls back to Replace
  // where the file system cannot exchange, or the companion cannot be used (not a regular
  // file of its own); on Windows it is Replace.
  bool Rewrite(std::string_view content, bool sync);

  // Replaces the locked file's bytes from offset `from` on by tail, in place (one write,
  // then a truncation when the file got shorter), when the file still holds exactly
  // `size` bytes (false otherwise, nothing written). Cheaper than Replace for a file that
  // only grows or changes at its end; a process killed meanwhile can leave the bytes from
  // `from` on cut short or mixed, never the ones before changed. sync flushes to disk.
  bool RewriteTail(uint64_t size, uint64_t from, std::string_view tail, bool sync);
  NativeFile Descriptor() const { return fd_; }

  // Releases the lock. A file that Acquire created and nothing was written to is removed
  // again, so a read-only transaction leaves no empty file behind.
  void Release();

 private:
  bool LockPath(bool followLink);  // Acquire's work once this process's turn has come

  std::string path_;
  NativeFile fd_ = NoNativeFile();
  bool created_ = false;
  bool replaced_ = false;
  PathQueueEntry* queue_ = nullptr;  // this process's turn for path_ (path_queue.h)
  FileIdentity held_;            // POSIX: the file as the hold found it, while heldKnown_
  uint32_t heldMode_ = 0;        // POSIX: its permission bits
  bool heldKnown_ = false;
  bool shared_ = false;          // POSIX: the file lies on a file system other hosts share
  int lockError_ = 0;
  uint64_t lockOffset_ = 0;  // Windows: the byte of the directory's lock file held for path_
  bool followLink_ = true;   // Windows: what Acquire was asked
};

// For a reader that reads a file without a hold: waits while a writer rewrites it as a
// companion or in place (see Rewrite), and keeps it from doing so until fd is closed. True where
// there is nothing to wait for (Windows never rewrites a file in place).
bool LockContentForReading(NativeFile fd);

// The INI flush setting: true when $QUIVEX_FSYNC is set to something other than "0".
bool IniFsyncWanted();
