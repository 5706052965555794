#include "platform/posix/shared_fs.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/posix/shared_mount.h"

namespace {

// The file systems whose files other hosts can change (statfs f_type): network file
// systems, FUSE (GlusterFS, and whatever else a FUSE daemon serves) and cluster file
// systems on shared disks.
constexpr std::array<uint32_t, 17> kSharedTypes = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x00C36400,  // CephFS
    0x01021997,  // 9P
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x7461636F,  // OCFS2
    0x01161970,  // GFS2
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x20030528,  // OrangeFS
    0x564C,      // NCP
    0x19830326,  // FhGFS / BeeGFS
};

struct DeviceFacts {
  uint64_t dev = 0;
  bool used = false;         // this entry is dev's
  bool typeKnown = false;    // shared and fuse hold the answer
  bool shared = false;
  bool fuse = false;
  bool fuseKeepsWrites = false;  // the FUSE daemon may answer writes before it makes them
  bool exchangeRefused = false;
  bool adviceGiven = false;  // TakeSharedFileSystemAdvice has answered for dev
};

constexpr uint32_t kFuseType = 0x65735546;

// One entry per device seen; a process serves from a handful of them. Past the table's
// size a device is asked about every time, and a refused exchange is tried again.
struct DeviceTable {
  std::mutex mutex;
  std::array<DeviceFacts, 16> entries;
};

DeviceTable& Devices() {
  static DeviceTable table;
  return table;
}

// The entry of dev, or a free one claimed for it; null when the table is full.
DeviceFacts* EntryFor(DeviceTable& table, uint64_t dev) {
  for (DeviceFacts& e : table.entries) {
    if (e.used && e.dev == dev) return &e;
    if (!e.used) {
      e.dev = dev;
      e.used = true;
      return &e;
    }
  }
  return nullptr;
}

// The file system's type; 0 when it cannot be asked.
uint32_t TypeOf(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 ? uint32_t(fs.f_type) : 0;
}

bool TypeIsShared(uint32_t type) {
  for (uint32_t shared : kSharedTypes)
    if (type == shared) return true;
  return false;
}

// The facts of dev's file system (fd a file on it), learnt on first sight.
DeviceFacts FactsOf(int fd, uint64_t dev) {
  DeviceTable& table = Devices();
  {
    std::lock_guard<std::mutex> hold(table.mutex);
    DeviceFacts* e = EntryFor(table, dev);
    if (e && e->typeKnown) return *e;
  }
  // Asked without the table's lock: a FUSE mount's graph is read from its files.
  const uint32_t type = TypeOf(fd);
  const bool fuse = type == kFuseType;
  const bool keepsWrites = fuse && FuseKeepsWritesBack(dev);
  std::lock_guard<std::mutex> hold(table.mutex);
  DeviceFacts facts;
  DeviceFacts* e = EntryFor(table, dev);
  if (!e) e = &facts;
  e->shared = TypeIsShared(type);
  e->fuse = fuse;
  e->fuseKeepsWrites = keepsWrites;
  e->typeKnown = true;
  return *e;
}

// fstat, with the attributes asked of the file system's server rather than taken from
// this host's cache (a plain fstat where statx cannot be had).
bool ForcedStat(int fd, struct stat* st) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0)
    return fstat(fd, st) == 0;
  st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st->st_ino = sx.stx_ino;
  st->st_mode = sx.stx_mode;
  st->st_nlink = sx.stx_nlink;
  st->st_uid = sx.stx_uid;
  st->st_gid = sx.stx_gid;
  st->st_size = off_t(sx.stx_size);
  st->st_mtim.tv_sec = sx.stx_mtime.tv_sec;
  st->st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
  st->st_ctim.tv_sec = sx.stx_ctime.tv_sec;
  st->st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
  st->st_atim.tv_sec = sx.stx_atime.tv_sec;
  st->st_atim.tv_nsec = sx.stx_atime.tv_nsec;
  return true;
}

// Errors of a lock request that may pass: the server out of locks or its lock daemon not
// answering (NFS), a deadlock the server thought it saw, a lost reply.
bool MayPass(int error) {
  return error == ENOLCK || error == EDEADLK || error == ETIMEDOUT || error == EIO;
}

}  // namespace

bool OnSharedFileSystem(int fd, uint64_t dev) { return FactsOf(fd, dev).shared; }

bool StatUnderLock(int fd, struct stat* st) {
  if (fstat(fd, st) != 0) return false;
  const DeviceFacts facts = FactsOf(fd, uint64_t(st->st_dev));
  if (!facts.shared) return true;
  if (!ForcedStat(fd, st)) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return true;
}

void FlushBeforeUnlock(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  const DeviceFacts facts = FactsOf(fd, uint64_t(st.st_dev));
  if (!facts.shared) return;
  // A FUSE daemon may keep writes back after it has answered them, and even after a
  // flush (GlusterFS's write-behind with flush-behind): only a data sync waits for them
  // to reach the server. One that writes through (GlusterFS without write-behind) has
  // made them already, FUSE itself keeping no dirty pages. Elsewhere, closing a second
  // descriptor of the same open file makes the file system write back what this host
  // holds of it (NFS, CIFS, CephFS) and leaves the open file and its locks as they are.
  if (facts.fuse) {
    if (facts.fuseKeepsWrites) fdatasync(fd);
    return;
  }
  const int second = dup(fd);
  if (second >= 0) close(second);
}

bool ExchangeRefusedOn(uint64_t dev) {
  DeviceTable& table = Devices();
  std::lock_guard<std::mutex> hold(table.mutex);
  for (const DeviceFacts& e : table.entries)
    if (e.used && e.dev == dev) return e.exchangeRefused;
  return false;
}

void NoteExchangeRefusedOn(uint64_t dev) {
  DeviceTable& table = Devices();
  std::lock_guard<std::mutex> hold(table.mutex);
  if (DeviceFacts* e = EntryFor(table, dev)) e->exchangeRefused = true;
}

bool SetLockRetrying(int fd, int command, struct flock* lock) {
  constexpr int kRetries = 5;  // 10 + 20 + 40 + 80 + 160 ms
  long pauseMs = 10;
  for (int retry = 0;;) {
    if (fcntl(fd, command, lock) == 0) return true;
    if (errno == EINTR) continue;
    if (!MayPass(errno) || retry++ == kRetries) return false;
    const int error = errno;
    struct timespec pause = {0, pauseMs * 1000000};
    nanosleep(&pause, nullptr);
    pauseMs *= 2;
    errno = error;
  }
}


bool TakeSharedFileSystemAdvice(int fd, uint64_t dev, std::string* advice) {
  if (!FactsOf(fd, dev).shared) return false;
  {
    DeviceTable& table = Devices();
    std::lock_guard<std::mutex> hold(table.mutex);
    DeviceFacts* e = EntryFor(table, dev);
    if (!e || e->adviceGiven) return false;
    e->adviceGiven = true;
  }
  *advice = MountAdviceFor(dev);
  return !advice->empty();
}
