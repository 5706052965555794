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

namespace {

// How often a look at an INI file is made again when the file system answers ESTALE: a
// network file system does for a name that this host's cache still leads to a file that
// another host has replaced, after the kernel has looked the name up once more itself. A
// file being replaced is still there, and must not read as missing (its settings would
// be taken for the defaults).
constexpr int kStaleLooks = 8;

int StatIniPath(const char* path, IniLinks links, struct stat* st) {
  for (int look = 1;; ++look) {
    const int found = links == IniLinks::Follow ? stat(path, st) : lstat(path, st);
    if (found == 0 || errno != ESTALE || look == kStaleLooks) return found;
  }
}

}  // namespace

bool IdentityOfIniFile(const char* path, IniLinks links, FileIdentity* id) {
  struct stat st;
  if (StatIniPath(path, links, &st) != 0) return false;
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
  return StatIniPath(path, links, &current) == 0 && opened.st_dev == current.st_dev &&
         opened.st_ino == current.st_ino;
}

// Opens path for reading as a regular file; -1 (errno set, the refusal noted) otherwise.
int OpenIniFile(const char* path, IniLinks links) {
  const int noFollow = links == IniLinks::Refuse ? O_NOFOLLOW : 0;
  for (int look = 1;; ++look) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
    struct stat st;
    const bool described = fd >= 0 && fstat(fd, &st) == 0;
    if (described && S_ISREG(st.st_mode)) return fd;
    const int error = errno;
    if (fd >= 0) close(fd);
    if ((fd < 0 || !described) && error == ESTALE && look < kStaleLooks) continue;
    if (fd < 0)
      NoteIniRefusalOf(error);
    else if (described)
      NoteIniRefusal(IniRefusal::NotRegularFile);
    errno = error;
    return -1;
  }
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
    const int error = ok ? 0 : errno;
    close(fd);
    if (error == ESTALE && look < kLooks) continue;  // replaced under the read: look again
    if (!ok) NoteIniRefusalOf(error);
    return ok;
  }
}
