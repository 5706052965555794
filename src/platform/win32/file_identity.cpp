// File identities on Windows: size, last-write time and creation time. They are read
// without opening the file, so that checking an INI file's copy never holds a handle that
// would keep a writer from replacing the file. A replaced file is a new file, with its own
// creation time; one written in place has a new last-write time (100-ns units).
#include "platform/file_identity.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/paths.h"
#include "platform/text.h"
#include "platform/win32/file_read.h"
#include "platform/win32/windows_headers.h"

static int64_t FileTimeValue(const FILETIME& ft) {
  return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

bool IdentityOfPath(const char* path, FileIdentity* id) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *id = FileIdentity{};
  id->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  id->mtimeNs = FileTimeValue(data.ftLastWriteTime) * 100;
  id->ctimeNs = FileTimeValue(data.ftCreationTime) * 100;
  return true;
}

bool IdentityOfDescriptor(NativeFile fd, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(fd, &data)) return false;
  *id = FileIdentity{};
  id->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  id->mtimeNs = FileTimeValue(data.ftLastWriteTime) * 100;
  id->ctimeNs = FileTimeValue(data.ftCreationTime) * 100;
  return true;
}

bool ReadWholeDescriptor(NativeFile fd, std::string* out, uint64_t limit) {
  out->clear();
  LARGE_INTEGER size;
  if (GetFileSizeEx(fd, &size) && size.QuadPart > 0) {
    if (uint64_t(size.QuadPart) > limit) {
      errno = EFBIG;
      return false;
    }
    out->reserve(size_t(size.QuadPart));
  }
  char chunk[65536];
  uint64_t offset = 0;
  for (;;) {
    OVERLAPPED at{};  // a positioned read: the handle's file pointer is not used
    at.Offset = DWORD(offset & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(fd, chunk, sizeof chunk, &got, &at))
      return GetLastError() == ERROR_HANDLE_EOF;
    if (got == 0) return true;
    if (out->size() + got > limit) {
      errno = EFBIG;
      return false;
    }
    out->append(chunk, got);
    offset += got;
  }
}

HANDLE OpenForReading(const char* path, bool followLink) {
  errno = 0;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD why = GetLastError();
    if (why == ERROR_ACCESS_DENIED && (GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY) &&
        GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
      errno = EISDIR;
    SetLastError(why);
    return h;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    errno = ENXIO;
    SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
  }
  if (!followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    errno = ELOOP;
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool ReadWholeFileAt(const char* path, bool followLink, uint64_t limit, FileIdentity* id,
                     std::string* out) {
  HANDLE h = OpenForReading(path, followLink);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = IdentityOfDescriptor(h, id) && ReadWholeDescriptor(h, out, limit);
  int error = errno;
  CloseHandle(h);
  errno = error;
  return ok;
}

// A full path of the device namespace ("\\.\" or "\\?\") that names no file of a
// volume: anything but a drive path ("\\?\C:\..."), a UNC path ("\\?\UNC\...") or a
// path below a volume's name ("\\?\Volume{...}\...").
static bool InDeviceNamespace(std::string_view full) {
  if (!full.starts_with("\\\\.\\") && !full.starts_with("\\\\?\\")) return false;
  const std::string_view rest = full.substr(4);
  const bool drive = rest.size() >= 3 && IsAsciiLetter(rest[0]) && rest[1] == ':' &&
                     IsPathSeparator(rest[2]);
  if (drive || AsciiStartsWithNoCase(rest, "UNC\\")) return false;
  if (AsciiStartsWithNoCase(rest, "Volume{")) {
    const size_t end = rest.find("}\\");
    return end == std::string_view::npos || end + 2 >= rest.size();
  }
  return true;
}

bool NamesNoDiskFile(const char* path, bool followLink) {
  const DWORD saved = GetLastError();
  std::array<char, 4096> full;
  const DWORD n = GetFullPathNameA(path, DWORD(full.size()), full.data(), nullptr);
  if (n > 0 && n < full.size() && InDeviceNamespace(std::string_view(full.data(), n))) {
    SetLastError(saved);
    return true;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  bool device = false;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    const DWORD why = GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) {
      const DWORD flags =
          FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
      HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, flags, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        device = GetFileType(h) != FILE_TYPE_DISK;
        CloseHandle(h);
      }
    }
  }
  SetLastError(saved);
  return device;
}
