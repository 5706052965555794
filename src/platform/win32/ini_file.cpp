// INI files as Windows opens them for reading: files on disk only (a device or a pipe is
// refused, as on POSIX), a link (reparse point) refused where links are not followed, at
// most MAX_INI_FILE_SIZE bytes. The look at a file's path opens nothing, so that no
// handle stands in the way of a writer's replace.
#include <cerrno>

#include "platform/file_identity.h"
#include "platform/ini.h"
#include "platform/ini_document.h"
#include "platform/win32/file_read.h"

bool IdentityOfIniFile(const char* path, IniLinks links, FileIdentity* id) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    // What is not there reads as missing (the usual case: no look beyond). A device or a
    // pipe has no attributes to read either: it is refused as any other thing that is no
    // regular file.
    const DWORD why = GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND &&
        NamesNoDiskFile(path, links == IniLinks::Follow))
      NoteIniRefusal(IniRefusal::NotRegularFile);
    return false;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (links == IniLinks::Refuse && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    NoteIniRefusal(IniRefusal::NotRegularFile);
    return false;
  }
  uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > MAX_INI_FILE_SIZE) {
    NoteIniRefusal(IniRefusal::TooLarge);
    return false;
  }
  return IdentityOfPath(path, id);
}

bool ReadIniFile(const char* path, IniLinks links, FileIdentity* id, std::string* text) {
  if (ReadWholeFileAt(path, links == IniLinks::Follow, MAX_INI_FILE_SIZE, id, text))
    return true;
  NoteIniRefusalOf(errno);
  return false;
}
