#pragma once
// File systems that several hosts mount at once (NFS, CIFS, CephFS, GlusterFS and other
// FUSE file systems, cluster file systems): what this host may have cached of a file there
// can be older than what another host wrote, whatever the lock says, so what is done
// under a lock asks the file system itself. What each file system is and what it refused
// is learnt once per device and remembered. Internal to the POSIX platform layer.
#include <sys/stat.h>

#include <cstdint>
#include <string>

// Whether the file system of fd (on device dev) is one that other hosts may change.
bool OnSharedFileSystem(int fd, uint64_t dev);

// The file's attributes as the file system's server has them now, not as this host cached
// them; on a shared file system its cached pages are dropped too, so that the next read
// fetches the bytes. On other file systems a plain fstat. For a file just locked.
bool StatUnderLock(int fd, struct stat* st);

// Hands what this host has written to fd to the file system's server before a lock on it
// is let go, so that the next holder on another host reads it (a no-op elsewhere).
void FlushBeforeUnlock(int fd);

// Whether the file system of dev has refused to exchange two names (RENAME_EXCHANGE), and
// noting that it did, so that it is not asked again.
bool ExchangeRefusedOn(uint64_t dev);
void NoteExchangeRefusedOn(uint64_t dev);

// Sets a lock (struct flock, F_OFD_SETLK or F_OFD_SETLKW), waiting through signals and
// trying a lock that failed for a reason that can pass (no lock left on the server, the
// lock daemon not answering) a few times more over about half a second. False with errno
// set when it could not be had.
bool SetLockRetrying(int fd, int command, struct flock* lock);

// Once per device, for the first caller: what makes dev's mount unfit for files that
// several hosts count in, in a line (an NFS mount whose locks stay on this host, a
// GlusterFS client that keeps attributes or bytes of its own). False when there is
// nothing to say, or it was said already.
bool TakeSharedFileSystemAdvice(int fd, uint64_t dev, std::string* advice);
