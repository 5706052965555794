#include "platform/locked_update.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/path_queue.h"
#include "platform/posix/shared_fs.h"

namespace {

// The two ranges of a file that LockedUpdate locks. The hold range, every offset a file
// can reach, is held exclusively from Acquire to Release. The content byte, just past it,
// is held exclusively while the bytes of a file are changed (Rewrite), and shared
// by a reader without a hold while it reads (LockContentForReading): a reader that opened
// the file while it still stood at the path never reads it half rewritten.
constexpr off_t kContentByte = off_t(1) << 62;

bool SetLock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return SetLockRetrying(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

// Blocks (or, without wait, fails at once) until the exclusive hold on fd is granted.
bool LockDescriptor(int fd, bool wait) { return SetLock(fd, F_WRLCK, 0, kContentByte, wait); }

// The hold and the content byte together, for a companion about to be rewritten.
bool LockForRewrite(int fd) { return SetLock(fd, F_WRLCK, 0, kContentByte + 1, true); }

bool LockContentForWriting(int fd) { return SetLock(fd, F_WRLCK, kContentByte, 1, true); }

bool UnlockContent(int fd) { return SetLock(fd, F_UNLCK, kContentByte, 1, false); }

bool WriteAllTo(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectoryOf(const std::string& path) {
  int dfd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  fsync(dfd);
  close(dfd);
}

// The path whose file is replaced: a symlink's target, so that the link survives.
std::string ReplaceablePath(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) return resolved;
  }
  return path;
}

// Between the rounds of LockPath: none for the first few (a file replaced meanwhile is
// found again at once), then a millisecond, so that a host whose name cache keeps leading
// the path to a replaced file waits for the cache to expire instead of spinning.
void PauseBeforeLookingAgain(int attempt) {
  if (attempt < 4) return;
  struct timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
}

// Keeps fd when it is a regular file; otherwise closes it and fails with EISDIR or ENXIO.
bool IsRegularFile(int fd) {
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (known && S_ISREG(st.st_mode)) return true;
  const int why = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  close(fd);
  errno = why;
  return false;
}

}  // namespace

bool LockContentForReading(int fd) { return SetLock(fd, F_RDLCK, kContentByte, 1, true); }

bool IniFsyncWanted() {
  const char* v = getenv("QUIVEX_FSYNC");
  return v && *v && std::strcmp(v, "0") != 0;
}

LockedUpdate::~LockedUpdate() { Release(); }

bool LockedUpdate::Acquire(const char* path, bool followLink) {
  Release();
  lockError_ = 0;
  path_ = followLink ? ReplaceablePath(path) : std::string(path);
  queue_ = EnterPathQueue(path_);
  if (LockPath(followLink)) return true;
  const int error = errno;  // why, for the caller's refusal message
  LeavePathQueue(queue_);
  queue_ = nullptr;
  errno = error;
  return false;
}

bool LockedUpdate::LockPath(bool followLink) {
  // Each round either locks the current file or sees it replaced meanwhile; a file that
  // keeps being replaced faster than we can lock it is given up on eventually.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    bool created = false;
    // O_NONBLOCK: opening a device or a named pipe must not wait; it is refused below.
    int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    // A network file system answers ESTALE for a name that this host's cache still led to
    // a file another host has since replaced; the kernel has looked the name up again
    // once, and the next round looks again.
    if (fd < 0 && errno == ESTALE) {
      PauseBeforeLookingAgain(attempt);
      continue;
    }
    if (fd < 0 || !IsRegularFile(fd)) return false;
    if (!LockDescriptor(fd, true)) {
      const int error = errno;
      close(fd);
      // A network file system refuses to lock a file that another host has removed or
      // renamed a new version over meanwhile (this host's name cache led to it): the
      // path is looked up again.
      if (error == ESTALE || error == ENOENT) {
        PauseBeforeLookingAgain(attempt);
        continue;
      }
      lockError_ = errno = error;
      return false;
    }
    // The locked file as the file system has it now. On a file system that other hosts
    // share, this host's name cache can still lead the path to a file that another host
    // has since renamed a new version over; the file's link count, asked of the file
    // system, tells that it has lost its name.
    struct stat locked, current;
    const bool described = StatUnderLock(fd, &locked);
    const int same = followLink ? stat(path_.c_str(), &current) : lstat(path_.c_str(), &current);
    if (described && locked.st_nlink > 0 && same == 0 && locked.st_dev == current.st_dev &&
        locked.st_ino == current.st_ino) {
      fd_ = fd;
      created_ = created;
      replaced_ = false;
      // What the hold found; nothing else changes the file until this holder writes it.
      held_ = IdentityOfStat(locked);
      heldMode_ = uint32_t(locked.st_mode & 07777);
      heldKnown_ = true;
      shared_ = OnSharedFileSystem(fd, held_.device);
      return true;
    }
    close(fd);  // replaced or removed while we waited: lock the new one
    PauseBeforeLookingAgain(attempt);
  }
  lockError_ = errno = EBUSY;  // no version stood still long enough to be locked
  return false;
}

bool LockedUpdate::Read(std::string* content, uint64_t limit) const {
  return fd_ >= 0 && ReadWholeDescriptor(fd_, content, limit);
}

bool LockedUpdate::ReadAt(uint64_t from, size_t n, std::string* out) const {
  if (fd_ < 0) return false;
  out->resize(n);
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd_, out->data() + done, n - done, off_t(from + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

bool LockedUpdate::Identity(FileIdentity* id) const {
  if (fd_ < 0) return false;
  if (!heldKnown_) return IdentityOfDescriptor(fd_, id);
  *id = held_;
  return true;
}

bool LockedUpdate::IdentityTellsContent() const {
  if (fd_ < 0 || shared_) return false;
  FileIdentity id;
  return Identity(&id) && TellsVersionsApart(id);
}

bool LockedUpdate::TakeFileSystemAdvice(std::string* advice) const {
  return fd_ >= 0 && shared_ && TakeSharedFileSystemAdvice(fd_, held_.device, advice);
}

bool LockedUpdate::Replace(std::string_view content, bool sync) {
  if (fd_ < 0) return false;
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;

  std::string dir = DirectoryOf(path_);
  size_t slash = path_.rfind('/');
  std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  int tfd = mkostemp(temp.data(), O_CLOEXEC);
  if (tfd < 0) return false;

  const bool written = WriteAllTo(tfd, content) && fchmod(tfd, st.st_mode & 07777) == 0 &&
                       (!sync || fsync(tfd) == 0) && LockDescriptor(tfd, false);
  if (written && shared_) FlushBeforeUnlock(tfd);  // other hosts read it once it is named
  const bool ok = written && rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    close(tfd);
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  if (sync) SyncDirectoryOf(path_);
  close(fd_);  // the old file's lock goes; the new file's lock is already held
  fd_ = tfd;
  replaced_ = true;
  heldKnown_ = false;
  return true;
}

namespace {

// ".<name>.pair" beside path.
std::string CompanionPathOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "." + path + ".pair";
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".pair";
}

// The companion opened for rewriting, created when missing, with the file's permission
// bits: a regular file with no other name (a hard link elsewhere would be rewritten too;
// such a name is dropped and the companion made anew). -1 when it cannot be had.
int OpenCompanion(const std::string& companion, mode_t mode, struct stat* st) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(companion.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                  0600);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
      close(fd);
      return -1;
    }
    if (st->st_nlink == 1) {
      if ((st->st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
        close(fd);
        return -1;
      }
      return fd;
    }
    close(fd);
    if (unlink(companion.c_str()) != 0) return -1;
  }
  return -1;
}

int64_t NanosecondsOf(const struct timespec& t) {
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A modification time later than the current file's, and now when the clock is ahead of
// it: the versions of a path then never share an identity, however fast they follow
// each other (the kernel's own stamps can be coarser than that, and a clock set back
// would repeat them).
bool StampLaterThan(int fd, const FileIdentity& current) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t stamp = NanosecondsOf(now);
  const int64_t after = current.mtimeNs + 1;
  if (stamp < after) stamp = after;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(stamp / 1000000000);
  times[1].tv_nsec = long(stamp % 1000000000);
  return futimens(fd, times) == 0;
}

bool WriteAllAt(int fd, std::string_view data, off_t at = 0) {
  while (!data.empty()) {
    ssize_t n = pwrite(fd, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
    at += n;
  }
  return true;
}

// The companion locked (its hold and its content byte), rewritten with content and stamped;
// the content byte is let go again, the hold stays for the exchange.
bool RewriteCompanion(int fd, const struct stat& companion, const FileIdentity& current,
                      std::string_view content, bool sync) {
  return LockForRewrite(fd) && WriteAllAt(fd, content) &&
         (uint64_t(companion.st_size) <= content.size() ||
          ftruncate(fd, off_t(content.size())) == 0) &&
         StampLaterThan(fd, current) && (!sync || fsync(fd) == 0) && UnlockContent(fd);
}

// The whole new content goes in with one write from offset 0 when the file does not get
// shorter (no truncation after it) and it lies within the first page. The kernel copies a
// write page by page and lets a fatal signal end it only between pages, so a process
// killed at any moment leaves the old text or the new one, never a mix.
bool FitsOneWrite(const FileIdentity& current, size_t size) {
  static const long page = sysconf(_SC_PAGESIZE);
  return size >= current.size && page > 0 && size <= size_t(page);
}

// Under the content byte, so that no reader reads the text half changed.
bool RewriteInPlace(int fd, std::string_view content, const FileIdentity& current) {
  if (!LockContentForWriting(fd)) return false;
  const bool ok = WriteAllAt(fd, content) && StampLaterThan(fd, current);
  const int saved = errno;
  UnlockContent(fd);
  errno = saved;
  return ok;
}

// The companion of path rewritten with content and exchanged with the file: its descriptor,
// locked, now the file's. -1 on failure; *unusable when the companion cannot serve at all
// (no exchange on this file system, no companion to be had), for the old way instead.
int ExchangeWithCompanion(const std::string& path, const FileIdentity& current, mode_t mode,
                          std::string_view content, bool sync, bool* unusable) {
  *unusable = false;
  struct stat companionStat;
  const std::string companion = CompanionPathOf(path);
  const int cfd = OpenCompanion(companion, mode, &companionStat);
  if (cfd < 0) {
    *unusable = true;
    return -1;
  }
  if (!RewriteCompanion(cfd, companionStat, current, content, sync) ||
      renameat2(AT_FDCWD, companion.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    const int saved = errno;
    close(cfd);
    if (saved == EINVAL || saved == ENOSYS) {  // no exchange here: the companion goes
      unlink(companion.c_str());
      NoteExchangeRefusedOn(current.device);
      *unusable = true;
    }
    errno = saved;
    return -1;
  }
  if (sync) SyncDirectoryOf(path);
  return cfd;
}

}  // namespace

bool LockedUpdate::Rewrite(std::string_view content, bool sync) {
  if (fd_ < 0) return false;
  if (!heldKnown_) {
    struct stat st;
    if (fstat(fd_, &st) != 0) return false;
    held_ = IdentityOfStat(st);
    heldMode_ = uint32_t(st.st_mode & 07777);
  }
  heldKnown_ = false;  // changed below: the next look asks the system again
  if (!sync && FitsOneWrite(held_, content.size())) {
    if (!RewriteInPlace(fd_, content, held_)) return false;
    replaced_ = true;
    return true;
  }
  // The companion is not used where the file system has refused the exchange before, nor
  // where other hosts share the file: the exchanged-out version keeps a name (the
  // companion's), so a holder on another host whose name cache still leads the path to it
  // could not tell that it is no longer the file. A new file renamed over the old one
  // leaves the old one without a name, which every host can see.
  if (shared_ || ExchangeRefusedOn(held_.device)) return Replace(content, sync);
  bool unusable = false;
  const int cfd = ExchangeWithCompanion(path_, held_, mode_t(heldMode_), content, sync, &unusable);
  if (cfd < 0) return unusable && Replace(content, sync);
  close(fd_);  // the old version, now the companion: its hold goes, the new one's stays
  fd_ = cfd;
  replaced_ = true;
  return true;
}

bool LockedUpdate::RewriteTail(uint64_t size, uint64_t from, std::string_view data, bool sync) {
  struct stat st;
  if (fd_ < 0 || from > size || fstat(fd_, &st) != 0 || uint64_t(st.st_size) != size)
    return false;
  heldKnown_ = false;  // written below: the next look asks the system again
  const uint64_t newSize = from + data.size();
  if (!WriteAllAt(fd_, data, off_t(from))) return false;
  if (newSize < size && ftruncate(fd_, off_t(newSize)) != 0) return false;
  if (sync && fsync(fd_) != 0) return false;
  replaced_ = true;  // written: a file Acquire created is kept
  return true;
}

void LockedUpdate::Release() {
  if (fd_ < 0) return;
  if (created_ && !replaced_) {
    struct stat st, current;
    if (fstat(fd_, &st) == 0 && st.st_size == 0 && stat(path_.c_str(), &current) == 0 &&
        st.st_ino == current.st_ino && st.st_dev == current.st_dev)
      unlink(path_.c_str());
  }
  if (shared_ && replaced_) FlushBeforeUnlock(fd_);  // before the close lets the hold go
  close(fd_);
  fd_ = -1;
  created_ = replaced_ = heldKnown_ = shared_ = false;
  LeavePathQueue(queue_);
  queue_ = nullptr;
}
