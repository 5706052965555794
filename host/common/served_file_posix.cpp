// The rule on POSIX: the file is opened, and what was opened is judged.
#include "common/served_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace quivex {
namespace {

// The last component of a path, trailing '/' ignored.
std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { if (fd_ >= 0) close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

// The real path of the file open on fd, which was opened by path. Linux names it through
// /proc; elsewhere, or without /proc, the real path of its name stands for it when that
// still leads to the very file that is open.
bool RealPathOf(int fd, const char* path, const struct stat& opened, std::string* real) {
#ifdef __linux__
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target);
  if (n > 0 && size_t(n) < sizeof target && target[0] == '/') {
    // A name that was removed (a side file replaced by its new copy, say) is shown with
    // this mark after it; what it was called is unknown, so it is no name to judge by.
    constexpr std::string_view removed = " (deleted)";
    std::string_view name(target, size_t(n));
    if (name.ends_with(removed)) return false;
    real->assign(name);
    return true;
  }
#endif
  char resolved[PATH_MAX];
  struct stat st;
  if (!realpath(path, resolved) || stat(resolved, &st) != 0 || st.st_dev != opened.st_dev ||
      st.st_ino != opened.st_ino)
    return false;
  *real = resolved;
  return true;
}

// The verdict on an open file: its type, then its name. Opened without following a link
// at the end of path, the file's own directory entry is path's last component; opened
// through such a link, the name is that of its real path.
ServedFile JudgeOpened(int fd, const char* path, bool throughLink, std::string* real,
                       struct stat* seen = nullptr) {
  struct stat own;
  struct stat& st = seen ? *seen : own;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ServedFile::NotRegular;
  std::string resolved;
  if (throughLink || real) {
    // A file that cannot be named (removed, or replaced on the way) is taken as gone.
    if (!RealPathOf(fd, path, st, &resolved)) return ServedFile::Missing;
    if (real) *real = resolved;
  }
  std::string_view name = LastComponent(throughLink ? std::string_view(resolved) : path);
  return IsSideFileName(name) ? ServedFile::SideFile : ServedFile::Allowed;
}

// Nothing could be opened by that path: a missing file is judged by the name it would
// have; a loop of links, or what may not be looked at, is no file to serve.
ServedFile JudgeUnopened(int error, const char* path) {
  if (error != ENOENT && error != ENOTDIR) return ServedFile::NotRegular;
  return IsSideFileName(LastComponent(path)) ? ServedFile::SideFile : ServedFile::Missing;
}

// Opens path with flags, first without following a link at its end (the usual case, with
// nothing more to resolve), then through it. *throughLink tells which.
int OpenJudgeable(const char* path, int flags, bool* throughLink) {
  *throughLink = false;
  int fd = open(path, flags | O_NOFOLLOW);
#ifdef O_PATH
  // A path-only open does not refuse a link: it opens the link itself.
  struct stat st;
  if (fd >= 0 && (flags & O_PATH) && fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
    close(fd);
    fd = -1;
    errno = ELOOP;
  }
#endif
  if (fd >= 0 || (errno != ELOOP && errno != EMLINK)) return fd;
  *throughLink = true;
  return open(path, flags);
}

}  // namespace

ServedFile CheckServedFile(const char* path, std::string* realPath) {
#ifdef O_PATH
  // A path-only descriptor: nothing of the file is opened (no device wakes, no pipe waits).
  const int flags = O_PATH | O_CLOEXEC;
#else
  struct stat st;
  if (stat(path, &st) != 0) return JudgeUnopened(errno, path);
  if (!S_ISREG(st.st_mode)) return ServedFile::NotRegular;
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
#endif
  bool throughLink;
  Descriptor file(OpenJudgeable(path, flags, &throughLink));
  if (realPath) *realPath = path;
  if (file.get() < 0) return JudgeUnopened(errno, path);
  return JudgeOpened(file.get(), path, throughLink, realPath);
}

ServedFile OpenServedFile(const char* path, int* fd) {
  OpenedFileFacts facts;
  return OpenServedFile(path, fd, &facts);
}

ServedFile OpenServedFile(const char* path, int* fd, OpenedFileFacts* facts) {
  *fd = -1;
  bool throughLink;
  Descriptor file(OpenJudgeable(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, &throughLink));
  if (file.get() < 0) return JudgeUnopened(errno, path);
  struct stat st;
  ServedFile verdict = JudgeOpened(file.get(), path, throughLink, nullptr, &st);
  if (verdict != ServedFile::Allowed) return verdict;
  facts->size = (unsigned long long)st.st_size;
  facts->device = (unsigned long long)st.st_dev;
  facts->inode = (unsigned long long)st.st_ino;
  facts->modifiedNs = (long long)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  *fd = file.release();
  return verdict;
}

}  // namespace quivex
