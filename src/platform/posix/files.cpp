// Files: opening with the module's existence rules, reads and writes, information,
// deletion and whole-file record locks.
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/posix/shared_fs.h"
#include "platform/thread_state.h"

static QUIVEX_THREAD_LOCAL int t_lastError = 0;

// Remembers errno for LastSystemError and gives false, for one-line failure returns.
static bool Failed() {
  t_lastError = errno;
  return false;
}

int LastSystemError() { return t_lastError; }

OpenFailure OpenFailureOf(int systemError) {
  switch (systemError) {
    case ENOENT:
    case ENOTDIR: return OpenFailure::Missing;
    case EISDIR: return OpenFailure::Directory;
    case ENXIO: return OpenFailure::NotRegular;  // KeepRegularFile's refusal
    case EACCES:
    case EPERM: return OpenFailure::Denied;
    default: return OpenFailure::Other;
  }
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_), shared_(other.shared_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    shared_ = other.shared_;
    other.fd_ = -1;
  }
  return *this;
}

void File::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Only a regular file is a file for these purposes: a directory is refused with EISDIR,
// anything else (a named pipe, a device, a socket) with ENXIO. Every open is made with
// O_NONBLOCK so that a named pipe without a writer cannot hold the caller. What is kept is
// a regular file, on which the flag changes nothing (reads and writes of regular files
// never return EAGAIN), so it is left as it is: two system calls less on every open.
static int KeepRegularFile(int fd, struct stat* seen = nullptr) {
  if (fd < 0) return fd;
  struct stat own;
  struct stat& st = seen ? *seen : own;
  bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    int why = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

File File::Open(const char* path, Mode mode) {
  constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  struct stat st;
  switch (mode) {
    case Mode::ReadExisting:
      fd = KeepRegularFile(open(path, O_RDONLY | kOpenFlags), &st);
      break;
    case Mode::ReadWriteExisting:
      fd = KeepRegularFile(open(path, O_RDWR | kOpenFlags), &st);
      break;
    case Mode::ReadWriteCreate:
    case Mode::ReadWriteCreateHere:
      // An existing file opens as it is; a missing one is created without following a
      // symlink planted in its place. The rounds cover a file appearing or vanishing
      // between the two calls.
      for (int round = 0; round < 8 && fd < 0; ++round) {
        fd = open(path, O_RDWR | kOpenFlags | (mode == Mode::ReadWriteCreateHere ? O_NOFOLLOW : 0));
        if (fd >= 0 || errno != ENOENT) break;
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0644);
        if (fd < 0 && errno != EEXIST) break;
      }
      fd = KeepRegularFile(fd, &st);
      break;
  }
  if (fd < 0) {
    Failed();
    return File(fd);
  }
  return File(fd, OnSharedFileSystem(fd, uint64_t(st.st_dev)));
}

static FileInfo InfoOfStat(const struct stat& st, uint32_t attributes);
static uint32_t AttributesOf(const struct stat& st, bool writable);
static bool IsWritableDescriptor(int fd);
static FileVersion VersionOfStat(const struct stat& st);
static bool IsSettled(const FileIdentity& id);

File File::OpenDescribed(const char* path, Mode mode, FileInfo* info, FileVersion* version,
                         bool* described) {
  *described = false;
  if (mode != Mode::ReadExisting && mode != Mode::ReadWriteExisting) {
    File file = Open(path, mode);
    *described = file.IsOpen() && file.GetInfo(info, version);
    return file;
  }
  const bool readWrite = mode == Mode::ReadWriteExisting;
  struct stat st;
  int fd = KeepRegularFile(open(path, (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK), &st);
  if (fd < 0) {
    Failed();
    return File(fd);
  }
  *info = InfoOfStat(st, AttributesOf(st, readWrite || IsWritableDescriptor(fd)));
  *version = VersionOfStat(st);
  const bool shared = OnSharedFileSystem(fd, uint64_t(st.st_dev));
  version->settled = !shared && IsSettled(version->identity);
  *described = true;
  return File(fd, shared);
}

File File::CreateNew(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st;
  if (fd < 0) {
    Failed();
    return File(fd);
  }
  return File(fd, fstat(fd, &st) == 0 && OnSharedFileSystem(fd, uint64_t(st.st_dev)));
}

static FileInfo InfoOfStat(const struct stat& st, uint32_t attributes) {
  FileInfo info;
  info.attributes = attributes;
  info.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  info.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return info;
}

static uint32_t AttributesOf(const struct stat& st, bool writable) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!writable) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

static bool IsWritableDescriptor(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return true;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return faccessat(AT_FDCWD, self, W_OK, AT_EACCESS) == 0;
}

static FileVersion VersionOfStat(const struct stat& st) {
  FileVersion version;
  version.identity = IdentityOfStat(st);
  version.mode = uint32_t(st.st_mode);
  return version;
}

// No change for 2 seconds: file times move in clock ticks (a few milliseconds), and a
// write in the tick of the times read would leave them as they were. A file on a file
// system that other hosts share is never taken for settled (its callers ask): its times
// are set by the server's clock, which this host's clock cannot be compared with, and
// another host can write the file meanwhile.
static bool IsSettled(const FileIdentity& id) {
  constexpr int64_t kSettledNs = int64_t(2) * 1000000000;
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  const int64_t changed = id.ctimeNs > id.mtimeNs ? id.ctimeNs : id.mtimeNs;
  return nowNs - changed >= kSettledNs;
}

bool File::GetInfo(FileInfo* info) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return Failed();
  *info = InfoOfStat(st, AttributesOf(st, IsWritableDescriptor(fd_)));
  return true;
}

bool File::GetInfo(FileInfo* info, FileVersion* version) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return Failed();
  *info = InfoOfStat(st, AttributesOf(st, IsWritableDescriptor(fd_)));
  *version = VersionOfStat(st);
  version->settled = !shared_ && IsSettled(version->identity);
  return true;
}

bool File::GetSize(uint64_t* size) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return Failed();
  *size = uint64_t(st.st_size);
  return true;
}

bool File::ReadExact(void* buffer, size_t n) {
  char* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = read(fd_, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed();
    if (got == 0) {
      errno = EIO;  // the file is shorter than asked for
      return Failed();
    }
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool File::ReadUpTo(void* buffer, size_t n, size_t* got) {
  char* p = static_cast<char*>(buffer);
  *got = 0;
  while (*got < n) {
    ssize_t r = read(fd_, p + *got, n - *got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Failed();
    if (r == 0) break;
    *got += size_t(r);
  }
  return true;
}

bool File::WriteAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = write(fd_, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Failed();
    p += put;
    n -= size_t(put);
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  return lseek(fd_, off_t(offset), SEEK_SET) >= 0 || Failed();
}

bool File::SeekEnd(uint64_t* newOffset) {
  off_t at = lseek(fd_, 0, SEEK_END);
  if (at < 0) return Failed();
  if (newOffset) *newOffset = uint64_t(at);
  return true;
}

bool File::Truncate(uint64_t length) { return ftruncate(fd_, off_t(length)) == 0 || Failed(); }

// Under the fresh lock, the file's size and bytes as the file system has them (on a file
// system that other hosts share, past what this host cached), so that a record appended
// at the end goes after the other hosts' records.
bool File::LockExclusive() {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (!SetLockRetrying(fd_, F_OFD_SETLKW, &fl)) return Failed();
  struct stat st;
  if (!shared_ || StatUnderLock(fd_, &st)) return true;
  const int error = errno;
  Unlock();
  errno = error;
  return Failed();
}

void File::Unlock() {
  if (shared_) FlushBeforeUnlock(fd_);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fcntl(fd_, F_OFD_SETLK, &fl);
}

// Path services -----------------------------------------------------------------------

bool FileExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileExists(const char* path, FileVersion* version) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  *version = VersionOfStat(st);
  return true;
}

bool GetFileAttributesOf(const char* path, uint32_t* attributes) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return Failed();
  *attributes = AttributesOf(st, faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0);
  return true;
}

bool GetFileInfoOf(const char* path, FileInfo* info) {
  // O_PATH opens files and directories alike without asking for any access right.
  int fd = path ? open(path, O_PATH | O_CLOEXEC) : -1;
  if (fd < 0) return Failed();
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  close(fd);
  if (!ok) return Failed();
  *info = InfoOfStat(st, AttributesOf(st, faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0));
  return true;
}

bool DeleteFileAt(const char* path) { return (path && unlink(path) == 0) || Failed(); }

FinalLink ResolveFinalLink(const char* path, char* out, size_t cap) {
  FileVersion own;
  bool ownKnown = false;
  return ResolveFinalLink(path, out, cap, &own, &ownKnown);
}

FinalLink ResolveFinalLink(const char* path, char* out, size_t cap, FileVersion* own,
                           bool* ownKnown) {
  *ownKnown = false;
  struct stat st;
  if (!path || lstat(path, &st) != 0) return FinalLink::None;
  if (!S_ISLNK(st.st_mode)) {
    // No link: what stat would see is what lstat saw.
    if (!S_ISDIR(st.st_mode)) {
      *own = VersionOfStat(st);
      *ownKnown = true;
    }
    return FinalLink::None;
  }
  char real[PATH_MAX];
  if (!realpath(path, real) || std::strlen(real) >= cap) return FinalLink::Dangling;
  std::memcpy(out, real, std::strlen(real) + 1);
  return FinalLink::Resolved;
}

// A POSIX path names its file as it is spelled: no other spelling to take.
bool LongFormOfPath(const char*, char*, size_t) { return false; }
