// Files through the Win32 file functions: every open shares reading, writing and deletion
// with other openers, so that another request can read a file, and a writer replace it,
// while it is open here.
#include "platform/files.h"

#include <array>
#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"
#include "platform/thread_state.h"
#include "platform/win32/lock_byte.h"
#include "platform/win32/windows_headers.h"

static QUIVEX_THREAD_LOCAL int t_lastError = 0;

// Remembers GetLastError for LastSystemError and gives false, for one-line failure returns.
static bool Failed() {
  t_lastError = int(GetLastError());
  return false;
}

int LastSystemError() { return t_lastError; }

OpenFailure OpenFailureOf(int systemError) {
  switch (DWORD(systemError)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenFailure::Missing;
    case ERROR_BAD_FILE_TYPE: return OpenFailure::NotRegular;  // KeepDiskFile's refusal
    case ERROR_ACCESS_DENIED: return OpenFailure::Denied;  // a directory, too
    default: return OpenFailure::Other;
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = NoNativeFile(); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = NoNativeFile();
  }
  return *this;
}

void File::Close() {
  if (fd_ != NoNativeFile()) CloseHandle(fd_);
  fd_ = NoNativeFile();
}

// Only a file on disk is a file for these purposes: a directory does not open without
// backup semantics, and a pipe, a console or another device (NUL, COM1, \\.\pipe\x) is
// refused after the open, before anything is read from it or written to it.
static HANDLE KeepDiskFile(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return h;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

static HANDLE OpenShared(const char* path, DWORD access, DWORD disposition,
                         DWORD flags = 0) {
  return CreateFileA(path, access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// The link itself, not what it leads to, was opened: refused, as ELOOP is on POSIX.
static HANDLE RefuseLink(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

File File::Open(const char* path, Mode mode) {
  HANDLE h = INVALID_HANDLE_VALUE;
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  switch (mode) {
    case Mode::ReadExisting:
      h = KeepDiskFile(OpenShared(path, GENERIC_READ, OPEN_EXISTING));
      break;
    case Mode::ReadWriteExisting:
      h = KeepDiskFile(OpenShared(path, kReadWrite, OPEN_EXISTING));
      break;
    case Mode::ReadWriteCreate:
    case Mode::ReadWriteCreateHere: {
      // An existing file opens as it is; a missing one is created new (CREATE_NEW never
      // opens what another process put in its place meanwhile). The rounds cover a file
      // appearing or vanishing between the two calls. ReadWriteCreateHere opens a link
      // (a reparse point) as itself and refuses it.
      const bool here = mode == Mode::ReadWriteCreateHere;
      const DWORD flags = here ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
      for (int round = 0; round < 8 && h == INVALID_HANDLE_VALUE; ++round) {
        h = OpenShared(path, kReadWrite, OPEN_EXISTING, flags);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) break;
        h = OpenShared(path, kReadWrite, CREATE_NEW, flags);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
      }
      h = KeepDiskFile(here ? RefuseLink(h) : h);
      break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) Failed();
  return File(h);
}

File File::OpenDescribed(const char* path, Mode mode, FileInfo* info, FileVersion* version,
                         bool* described) {
  File file = Open(path, mode);
  *described = file.IsOpen() && file.GetInfo(info, version);
  return file;
}

File File::CreateNew(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Failed();
  return File(h);
}

static int64_t FileTimeValue(const FILETIME& ft) {
  return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

bool File::GetInfo(FileInfo* info) const {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(fd_, &data)) return Failed();
  info->attributes = data.dwFileAttributes;
  bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->size = directory ? 0 : (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->lastWriteTime = FileTimeValue(data.ftLastWriteTime);
  return true;
}

// No change for 2 seconds: file times move in clock ticks, and a write in the tick of the
// times read would leave them as they were.
static bool IsSettled(const FileIdentity& id) {
  constexpr int64_t kSettledNs = int64_t(2) * 1000000000;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const int64_t nowNs = FileTimeValue(now) * 100;
  const int64_t changed = id.ctimeNs > id.mtimeNs ? id.ctimeNs : id.mtimeNs;
  return nowNs - changed >= kSettledNs;
}

bool File::GetInfo(FileInfo* info, FileVersion* version) const {
  if (!GetInfo(info) || !IdentityOfDescriptor(fd_, &version->identity)) return Failed();
  version->mode = info->attributes;
  version->settled = IsSettled(version->identity);
  return true;
}

bool File::GetSize(uint64_t* size) const {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(fd_, &n)) return Failed();
  *size = uint64_t(n.QuadPart);
  return true;
}

bool File::ReadExact(void* buffer, size_t n) {
  char* p = static_cast<char*>(buffer);
  while (n > 0) {
    DWORD chunk = n > 0x40000000u ? 0x40000000u : DWORD(n), got = 0;
    if (!ReadFile(fd_, p, chunk, &got, nullptr)) return Failed();
    if (got == 0) {
      SetLastError(ERROR_HANDLE_EOF);  // the file is shorter than asked for
      return Failed();
    }
    p += got;
    n -= got;
  }
  return true;
}

bool File::ReadUpTo(void* buffer, size_t n, size_t* got) {
  char* p = static_cast<char*>(buffer);
  *got = 0;
  while (*got < n) {
    DWORD left = n - *got > 0x40000000u ? 0x40000000u : DWORD(n - *got), r = 0;
    if (!ReadFile(fd_, p + *got, left, &r, nullptr)) return Failed();
    if (r == 0) break;
    *got += r;
  }
  return true;
}

bool File::WriteAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD chunk = n > 0x40000000u ? 0x40000000u : DWORD(n), put = 0;
    if (!WriteFile(fd_, p, chunk, &put, nullptr) || put == 0) return Failed();
    p += put;
    n -= put;
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(fd_, at, nullptr, FILE_BEGIN) || Failed();
}

bool File::SeekEnd(uint64_t* newOffset) {
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(fd_, zero, &at, FILE_END)) return Failed();
  if (newOffset) *newOffset = uint64_t(at.QuadPart);
  return true;
}

// SetEndOfFile cuts at the file pointer; the pointer is put back where it was, as
// ftruncate leaves it.
bool File::Truncate(uint64_t length) {
  LARGE_INTEGER zero, was, at;
  zero.QuadPart = 0;
  at.QuadPart = LONGLONG(length);
  if (!SetFilePointerEx(fd_, zero, &was, FILE_CURRENT)) return Failed();
  bool ok = SetFilePointerEx(fd_, at, nullptr, FILE_BEGIN) && SetEndOfFile(fd_);
  if (!ok) Failed();
  SetFilePointerEx(fd_, was, nullptr, FILE_BEGIN);
  return ok;
}


bool File::LockExclusive() { return LockHandleByte(fd_, LOCK_BYTE_OFFSET, true) || Failed(); }

void File::Unlock() { UnlockHandleByte(fd_, LOCK_BYTE_OFFSET); }

// Path services -----------------------------------------------------------------------

bool FileExists(const char* path) {
  if (!path) return false;
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const char* path, FileVersion* version) {
  if (!FileExists(path) || !IdentityOfPath(path, &version->identity)) return false;
  version->mode = GetFileAttributesA(path);
  return true;
}

bool GetFileAttributesOf(const char* path, uint32_t* attributes) {
  DWORD a = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  if (a == INVALID_FILE_ATTRIBUTES) return Failed();
  *attributes = a;
  return true;
}

bool GetFileInfoOf(const char* path, FileInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return Failed();
  info->attributes = data.dwFileAttributes;
  bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->size = directory ? 0 : (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->lastWriteTime = FileTimeValue(data.ftLastWriteTime);
  return true;
}

bool DeleteFileAt(const char* path) { return (path && DeleteFileA(path)) || Failed(); }

FinalLink ResolveFinalLink(const char* path, char* out, size_t cap, FileVersion*,
                           bool* ownKnown) {
  *ownKnown = false;  // the attributes read here make no version
  return ResolveFinalLink(path, out, cap);
}

// A link is a reparse point (a symbolic link or a junction); what it leads to is the final
// path of the file opened through it.
FinalLink ResolveFinalLink(const char* path, char* out, size_t cap) {
  DWORD a = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return FinalLink::None;
  HANDLE h = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return FinalLink::Dangling;
  char final[4096];
  DWORD n = GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= sizeof final) return FinalLink::Dangling;
  const char* text = final;
  if (std::strncmp(text, "\\\\?\\", 4) == 0) text += 4;
  if (std::strlen(text) >= cap) return FinalLink::Dangling;
  std::memcpy(out, text, std::strlen(text) + 1);
  return FinalLink::Resolved;
}

// The long form of a full path that exists; for a missing file, that of its directory with
// the file's name after it. False when not even the directory has one.
static bool LongFormOfFullPath(const char* full, char* out, size_t cap) {
  DWORD n = GetLongPathNameA(full, out, DWORD(cap));
  if (n > 0 && n < cap) return true;
  const std::string_view path(full);
  const size_t separator = LastPathSeparator(path);
  if (separator == std::string_view::npos || separator + 1 >= path.size()) return false;
  std::array<char, 4096> directory;  // CopyText terminates it
  if (CopyText(directory, path.substr(0, separator + 1)) != separator + 1) return false;
  n = GetLongPathNameA(directory.data(), out, DWORD(cap));
  if (n == 0 || n >= cap) return false;
  const std::string_view name = path.substr(separator + 1);
  size_t length = n;
  if (!IsPathSeparator(out[length - 1])) {
    if (length + 1 >= cap) return false;
    out[length++] = PATH_SEPARATOR;
  }
  if (length + name.size() >= cap) return false;
  std::memcpy(out + length, name.data(), name.size());
  out[length + name.size()] = '\0';
  return true;
}

bool LongFormOfPath(const char* path, char* out, size_t cap) {
  if (!path || cap == 0 || !HasDirectoryPart(path)) return false;
  std::array<char, 4096> full, longForm;  // filled and terminated by the calls below
  DWORD n = GetFullPathNameA(path, DWORD(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return false;
  const char* result = LongFormOfFullPath(full.data(), longForm.data(), longForm.size())
                           ? longForm.data()
                           : full.data();
  if (std::strcmp(result, path) == 0 || std::strlen(result) >= cap) return false;
  std::memcpy(out, result, std::strlen(result) + 1);
  return true;
}
