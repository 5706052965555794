/*
 * Takes a snapshot of a file's stat fields for comparing versions, by path or by open descriptor,
 * and reads a descriptor's whole content under a size limit.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = uint64_t(st.st_size);
  id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

bool IdentityOfPath(const char* path, FileIdentity* id) {
  struct stat st;
  // Directories, pipes and devices are refused here, while IdentityOfDescriptor accepts whatever
  // fd refers to.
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

bool ReadWholeDescriptor(int fd, std::string* out, uint64_t limit) {
  out->clear();
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    if (uint64_t(st.st_size) > limit) {
      errno = EFBIG;
      return false;
    }
    out->reserve(size_t(st.st_size));
  }
  char chunk[65536];
  off_t offset = 0;
  for (;;) {
    // pread leaves the descriptor's own file position unchanged.
    ssize_t n = pread(fd, chunk, sizeof chunk, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    // Checked again for each chunk because the file may have grown since fstat or reported size 0.
    // On failure, out keeps the chunks read so far.
    if (out->size() + size_t(n) > limit) {
      errno = EFBIG;
      return false;
    }
    out->append(chunk, size_t(n));
    offset += n;
  }
}
