// INI files as POSIX opens them for reading: regular files only, a symbolic link refused
// where links are not followed, at most MAX_INI_FILE_SIZE bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_identity.h"
#include "platform/ini.h"
#include "platform/ini_document.h"
#include "platform/locked_update.h"

bool IdentityOfIniFile(const char* path, IniLinks links, FileIdentity* id) {
  struct stat st;
  const int found = links == IniLinks::Follow ? stat(path, &st) : lstat(path, &st);
  if (found != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    NoteIniRefusal(IniRefusal::NotRegularFile);
    return false;
  }
  if (uint64_t(st.st_size) > MAX_INI_FILE_SIZE) {
    NoteIniRefusal(IniRefusal::TooLarge);
    return false;
  }
  *id = IdentityOfStat(st);
  return true;
}

namespace {

// Whether the opened file (its stat) is still the file at path. A writer rewrites a file's
// companion (a former version, which a reader may have opened while it stood at the path)
// before it exchanges it into place: a reader that finds its file moved aside meanwhile
// would be reading a version the path does not show yet, or no longer shows, and opens the
// path again.
bool StillAtPath(const struct stat& opened, const char* path, IniLinks links) {
  struct stat current;
  const int found = links == IniLinks::Follow ? stat(path, &current) : lstat(path, &current);
  return found == 0 && opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

// Opens path for reading as a regular file; -1 (errno set, the refusal noted) otherwise.
int OpenIniFile(const char* path, IniLinks links) {
  const int noFollow = links == IniLinks::Refuse ? O_NOFOLLOW : 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
  if (fd < 0) {
    NoteIniRefusalOf(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    NoteIniRefusal(IniRefusal::NotRegularFile);
    return -1;
  }
  return fd;
}

}  // namespace

bool ReadIniFile(const char* path, IniLinks links, FileIdentity* id, std::string* text) {
  // The content lock waits for a writer rewriting the file (in place, or as the path's
  // companion) and keeps writers out until the close, so the text is one whole version;
  // the identity is taken under the lock, so it is that version's. A file that keeps being
  // moved aside faster than this can look is read as it is, still one whole version.
  constexpr int kLooks = 64;
  for (int look = 1;; ++look) {
    const int fd = OpenIniFile(path, links);
    if (fd < 0) return false;
    LockContentForReading(fd);
    struct stat opened;
    bool ok = fstat(fd, &opened) == 0;
    if (ok && look < kLooks && !StillAtPath(opened, path, links)) {
      close(fd);
      continue;
    }
    if (ok) {
      *id = IdentityOfStat(opened);
      ok = ReadWholeDescriptor(fd, text, MAX_INI_FILE_SIZE);
    }
    const int error = errno;
    close(fd);
    if (!ok) NoteIniRefusalOf(error);
    return ok;
  }
}
