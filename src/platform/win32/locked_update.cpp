// Serialised, atomic replacement of a whole file on Windows.
//
// Windows cannot rename a file over one that is open, so the lock cannot be held on the
// file itself as on POSIX. It is a byte of the directory's lock file instead ("Quivex.lck",
// hidden, never replaced and never holding data), chosen by the file's name, upper-cased
// as the file system compares names: every process that changes a file of that directory
// takes the same byte for it with LockFileEx. Readers never lock; a replace that meets a
// reader's handle in its way tries again until the reader has let go.
#include "platform/locked_update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/path_queue.h"
#include "platform/win32/file_read.h"
#include "platform/win32/lock_byte.h"
#include "platform/win32/windows_headers.h"

namespace {

constexpr const char* kLockFileName = "Quivex.lck";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string DirectoryOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
  return dir + "\\" + name;
}

// FNV-1a of the upper-cased name: one lock byte per name, the same in every process.
uint64_t LockOffsetFor(const std::string& name) {
  std::string upper = name;
  if (!upper.empty()) CharUpperBuffA(upper.data(), DWORD(upper.size()));
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : upper) h = (h ^ c) * 1099511628211ull;
  return LOCK_BYTE_OFFSET + (h & 0x3FFFFFFFu);
}

bool WriteAllTo(HANDLE h, std::string_view data, uint64_t offset) {
  while (!data.empty()) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD chunk = data.size() > 0x40000000u ? 0x40000000u : DWORD(data.size()), put = 0;
    if (!WriteFile(h, data.data(), chunk, &put, &at) || put == 0) return false;
    data.remove_prefix(put);
    offset += put;
  }
  return true;
}

// A new, empty file beside target that no one else has: ".<name>.<pid>-<n>".
HANDLE CreateTemporaryBeside(const std::string& target, std::string* temp) {
  static volatile LONG counter = 0;
  std::string dir = DirectoryOf(target), base = BaseNameOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%lu-%ld", GetCurrentProcessId(),
                  long(InterlockedIncrement(&counter)));
    *temp = JoinPath(dir, "." + base + suffix);
    HANDLE h = CreateFileA(temp->c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

// MoveFileEx over the target, again while a reader's handle stands in the way, for at
// most ten seconds (readers hold a file only while they read it; a target that stays in
// the way, or that may not be replaced at all, fails then).
constexpr ULONGLONG kMoveRetryMilliseconds = 10000;

bool MoveOver(const std::string& from, const std::string& to, bool sync) {
  DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
  const ULONGLONG start = GetTickCount64();
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExA(from.c_str(), to.c_str(), flags)) return true;
    DWORD why = GetLastError();
    if (why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) return false;
    if (GetTickCount64() - start > kMoveRetryMilliseconds) return false;
    Sleep(attempt < 10 ? 0 : 1);
  }
}

}  // namespace

bool LockContentForReading(NativeFile) { return true; }

bool IniFsyncWanted() {
  const char* v = getenv("QUIVEX_FSYNC");
  return v && *v && std::strcmp(v, "0") != 0;
}

LockedUpdate::~LockedUpdate() { Release(); }

// What is at the path now must be a file on disk: a directory (EISDIR), a device or pipe
// (ENXIO), or a link where none is followed (ELOOP) is refused. A missing file is created
// empty (*created), as on POSIX, so that the holder always has a file to read and extend.
static bool Replaceable(const std::string& path, bool followLink, bool* created) {
  *created = false;
  for (int round = 0; round < 8; ++round) {
    errno = 0;
    HANDLE h = OpenForReading(path.c_str(), followLink);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    if (errno != 0 || GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    h = CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      *created = true;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool LockedUpdate::Acquire(const char* path, bool followLink) {
  Release();
  errno = 0;  // a refusal below says why in errno, as on POSIX
  if (!path || !*path) return false;
  // A device or a pipe (NUL, CON, \\.\pipe\x) is refused before anything is created
  // beside it or opened there.
  if (NamesNoDiskFile(path, followLink)) {
    errno = ENXIO;
    return false;
  }
  path_ = path;
  followLink_ = followLink;
  queue_ = EnterPathQueue(path_);
  if (LockPath(followLink)) return true;
  const int error = errno;
  LeavePathQueue(queue_);
  queue_ = nullptr;
  errno = error;
  return false;
}

bool LockedUpdate::LockPath(bool followLink) {
  std::string lockPath = JoinPath(DirectoryOf(path_), kLockFileName);
  HANDLE h = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  lockOffset_ = LockOffsetFor(BaseNameOf(path_));
  if (GetFileType(h) != FILE_TYPE_DISK || !LockHandleByte(h, lockOffset_, true)) {
    CloseHandle(h);
    return false;
  }
  bool created = false;
  if (!Replaceable(path_, followLink, &created)) {
    int error = errno;
    UnlockHandleByte(h, lockOffset_);
    CloseHandle(h);
    errno = error;
    return false;
  }
  fd_ = h;
  created_ = created;
  replaced_ = false;
  return true;
}

bool LockedUpdate::Read(std::string* content, uint64_t limit) const {
  if (!Locked()) return false;
  FileIdentity id;
  if (ReadWholeFileAt(path_.c_str(), followLink_, limit, &id, content)) return true;
  int error = errno;
  content->clear();
  if (error == 0 && GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // none yet: empty
  errno = error;
  return false;
}

bool LockedUpdate::ReadAt(uint64_t from, size_t n, std::string* out) const {
  if (!Locked()) return false;
  HANDLE h = OpenForReading(path_.c_str(), followLink_);
  if (h == INVALID_HANDLE_VALUE) return false;
  out->resize(n);
  size_t done = 0;
  bool ok = true;
  while (ok && done < n) {
    OVERLAPPED at{};
    uint64_t offset = from + done;
    at.Offset = DWORD(offset & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    size_t left = n - done;
    ok = ReadFile(h, out->data() + done, left > 0x40000000u ? 0x40000000u : DWORD(left), &got,
                  &at) && got > 0;
    done += got;
  }
  CloseHandle(h);
  return ok;
}

bool LockedUpdate::Identity(FileIdentity* id) const {
  return Locked() && IdentityOfPath(path_.c_str(), id);
}

bool LockedUpdate::TakeFileSystemAdvice(std::string*) const { return false; }

bool LockedUpdate::IdentityTellsContent() const {
  FileIdentity id;
  return Identity(&id) && TellsVersionsApart(id);
}

bool LockedUpdate::Replace(std::string_view content, bool sync) {
  if (!Locked()) return false;
  std::string temp;
  HANDLE h = CreateTemporaryBeside(path_, &temp);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool written = WriteAllTo(h, content, 0) && (!sync || FlushFileBuffers(h));
  CloseHandle(h);
  if (!written || !MoveOver(temp, path_, sync)) {
    DWORD why = GetLastError();
    DeleteFileA(temp.c_str());
    SetLastError(why);
    return false;
  }
  replaced_ = true;
  return true;
}

// Windows cannot rename over an open file, let alone exchange two: the replace path,
// whose temporary file is new, so no reader ever sees a file rewritten. (In place is not
// taken either: readers here lock nothing, so they could read a write half done.)
bool LockedUpdate::Rewrite(std::string_view content, bool sync) { return Replace(content, sync); }

bool LockedUpdate::RewriteTail(uint64_t size, uint64_t from, std::string_view data, bool sync) {
  if (!Locked() || from > size) return false;
  HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE | GENERIC_READ, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER now;
  const uint64_t newSize = from + data.size();
  bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &now) &&
            uint64_t(now.QuadPart) == size && WriteAllTo(h, data, from);
  if (ok && newSize < size) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(newSize);
    ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  }
  if (ok && sync) ok = FlushFileBuffers(h);
  CloseHandle(h);
  if (ok) replaced_ = true;
  return ok;
}

// A file that Acquire created and nothing was written to is removed again, so a
// read-only transaction leaves no empty file behind.
void LockedUpdate::Release() {
  if (!Locked()) return;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (created_ && !replaced_ && GetFileAttributesExA(path_.c_str(), GetFileExInfoStandard, &data) &&
      data.nFileSizeHigh == 0 && data.nFileSizeLow == 0)
    DeleteFileA(path_.c_str());
  UnlockHandleByte(fd_, lockOffset_);
  CloseHandle(fd_);
  fd_ = NoNativeFile();
  created_ = replaced_ = false;
  LeavePathQueue(queue_);
  queue_ = nullptr;
}
