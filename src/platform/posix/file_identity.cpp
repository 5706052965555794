/*
 * Records which file a path or descriptor names and its state at that moment, and reads whole
 * files. ReadWholeFileAt takes identity and content from one descriptor, so both belong to the
 * same file even if the path is replaced meanwhile.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

static FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = uint64_t(st.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

bool IdentityOfPath(const char* path, FileIdentity* id) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *id = IdentityOfStat(st);
  return true;
}

bool IdentityOfDescriptor(int fd, FileIdentity* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *id = IdentityOfStat(st);
  return true;
}

bool ReadWholeDescriptor(int fd, std::string* out) {
  out->clear();
  struct stat st;
  // The size is only a hint for the allocation; the loop below reads until end of file.
  if (fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(size_t(st.st_size));
  char chunk[65536];
  off_t offset = 0;
  for (;;) {
    // pread leaves the descriptor's own offset where it was.
    ssize_t n = pread(fd, chunk, sizeof chunk, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out->append(chunk, size_t(n));
    offset += n;
  }
}

bool ReadWholeFileAt(const char* path, FileIdentity* id, std::string* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = IdentityOfDescriptor(fd, id) && ReadWholeDescriptor(fd, out);
  close(fd);
  return ok;
}
