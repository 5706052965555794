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

bool ReadIniFile(const char* path, IniLinks links, FileIdentity* id, std::string* text) {
  const int noFollow = links == IniLinks::Refuse ? O_NOFOLLOW : 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
  if (fd < 0) {
    NoteIniRefusalOf(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    NoteIniRefusal(IniRefusal::NotRegularFile);
    return false;
  }
  *id = IdentityOfStat(st);
  // A writer may be rewriting this file as its path's companion (it stood at the path
  // when opened): the content lock waits for it and keeps it out until the close, so the
  // text is one whole version. (When that happened, the identity is of the version before,
  // which the path never shows again: the cache entry made of them is never hit.)
  LockContentForReading(fd);
  const bool ok = ReadWholeDescriptor(fd, text, MAX_INI_FILE_SIZE);
  const int error = errno;
  close(fd);
  if (!ok) NoteIniRefusalOf(error);
  return ok;
}
