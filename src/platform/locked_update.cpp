#include "platform/locked_update.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Blocks until the whole-file exclusive OFD lock on fd is granted.
bool LockDescriptor(int fd, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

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

bool IniFsyncWanted() {
  const char* v = getenv("QUIVEX_FSYNC");
  return v && *v && std::strcmp(v, "0") != 0;
}

LockedUpdate::~LockedUpdate() { Release(); }

bool LockedUpdate::Acquire(const char* path, bool followLink) {
  Release();
  path_ = followLink ? ReplaceablePath(path) : std::string(path);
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
    if (fd < 0 || !IsRegularFile(fd)) return false;
    if (!LockDescriptor(fd, true)) {
      close(fd);
      return false;
    }
    struct stat locked, current;
    const int same = followLink ? stat(path_.c_str(), &current) : lstat(path_.c_str(), &current);
    if (fstat(fd, &locked) == 0 && same == 0 &&
        locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
      fd_ = fd;
      created_ = created;
      replaced_ = false;
      return true;
    }
    close(fd);  // replaced or removed while we waited: lock the new one
  }
  return false;
}

bool LockedUpdate::Read(std::string* content, uint64_t limit) const {
  return fd_ >= 0 && ReadWholeDescriptor(fd_, content, limit);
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

  bool ok = WriteAllTo(tfd, content) && fchmod(tfd, st.st_mode & 07777) == 0 &&
            (!sync || fsync(tfd) == 0) && LockDescriptor(tfd, false) &&
            rename(temp.c_str(), path_.c_str()) == 0;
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
  return true;
}

bool LockedUpdate::RewriteTail(uint64_t size, uint64_t from, std::string_view data, bool sync) {
  struct stat st;
  if (fd_ < 0 || from > size || fstat(fd_, &st) != 0 || uint64_t(st.st_size) != size)
    return false;
  const uint64_t newSize = from + data.size();
  off_t at = off_t(from);
  while (!data.empty()) {
    ssize_t n = pwrite(fd_, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
    at += n;
  }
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
  close(fd_);
  fd_ = -1;
  created_ = replaced_ = false;
}
