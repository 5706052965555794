// The quivex program's system services on Windows.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "system.h"

// Answers the same interface with Win32 and Winsock calls. Paths are judged through short-lived
// handles or attributes, and the names Windows gives back are brought to a plain form before
// callers compare them. ServedFile::Open keeps its handle only once the file has passed its
// checks; Seek and Read then use it until Close. StartProcessServices has to succeed before
// ReverseLookupName can work, because it starts Winsock. Changing the user and choosing a registry
// file are refused with a message.
const char* const MODULE_FILE_NAME = "quivex.dll";
const char NATIVE_SEPARATOR = '\\';
const bool SPELLING_IS_REAL_PATH = false;

namespace {

// Sharing everything lets other processes write, rename or delete a file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string LastErrorText() {
  char text[512];
  // Read first, because later system calls may replace the error code.
  DWORD code = GetLastError();
  // Without IGNORE_INSERTS, a message containing %1 would look for arguments that are not passed.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  return n ? std::string(text, n) : "error " + std::to_string(code);
}

// Opens what is at path, file or directory, without any access right, links followed.
HANDLE OpenForInformation(const std::string& path) {
  // Access 0 is enough to query attributes and the final name, and CreateFile opens a directory
  // only with FILE_FLAG_BACKUP_SEMANTICS.
  return CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::string ExecutableDirectory() {
  char self[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  // A path too long for the buffer is cut and its size returned, so n equal to the size also means
  // failure.
  if (n == 0 || n >= sizeof self) return "";
  std::string dir(self, n);
  dir.erase(dir.find_last_of("\\/") + 1);
  return dir;
}

void* LoadSharedLibrary(const std::string& path, std::string* error) {
  // This flag makes Windows look for the module's own dependencies in the module's directory; it
  // needs an absolute path.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) *error = "cannot load module " + path + ": " + LastErrorText();
  return reinterpret_cast<void*>(module);
}

void* FindLibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool IsNativeSeparator(char c) { return c == '\\' || c == '/'; }

std::string ToNativePath(std::string_view urlPath) {
  std::string path(urlPath);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void AppendNativePath(std::string* path, std::string_view urlPath) {
  for (char c : urlPath) *path += c == '/' ? '\\' : c;
}

bool UrlPathNamesItself(std::string_view urlPath) {
  // A backslash would act as a further separator, and a colon can mark a drive or an alternate
  // stream.
  if (urlPath.find_first_of("\\:") != std::string_view::npos) return false;
  for (size_t i = 0; i < urlPath.size(); ++i) {
    bool endOfName = i + 1 == urlPath.size() || urlPath[i + 1] == '/';
    // Windows drops dots and spaces at the end of a name, so "/a./b" would reach "a"; here i is 2,
    // the next character is '/' and the previous one is 'a', so it is refused.
    if (endOfName && (urlPath[i] == '.' || urlPath[i] == ' ') && i > 0 && urlPath[i - 1] != '/')
      return false;
  }
  return true;
}

PathType TypeOfPath(const std::string& path) {
  HANDLE h = OpenForInformation(path);
  if (h == INVALID_HANDLE_VALUE) return PathType::Missing;
  BY_HANDLE_FILE_INFORMATION info;
  PathType type = PathType::Other;
  // Pipes and devices are not FILE_TYPE_DISK and stay Other.
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info))
    type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathType::Directory
                                                              : PathType::Regular;
  CloseHandle(h);
  return type;
}

PathType TypeOfLinkAt(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return PathType::Missing;
  // Tested before the directory bit, since a junction or directory link carries both.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return PathType::Link;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathType::Directory : PathType::Regular;
}

// The path the system gives for an open file: links resolved, every name in its long
// form and its own letter case, written as a drive or UNC path (its "\\?\" taken off).
static bool FinalPathOfHandle(HANDLE h, std::string* path) {
  char buffer[4096];
  DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= sizeof buffer) return false;
  std::string text(buffer, n);
  if (text.rfind("\\\\?\\UNC\\", 0) == 0) text = "\\\\" + text.substr(8);
  else if (text.rfind("\\\\?\\", 0) == 0) text = text.substr(4);
  *path = std::move(text);
  return true;
}

bool RealPathOf(const std::string& path, std::string* real) {
  HANDLE h = OpenForInformation(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string text;
  bool named = FinalPathOfHandle(h, &text);
  CloseHandle(h);
  if (!named) return false;
  while (text.size() > 3 && IsNativeSeparator(text.back())) text.pop_back();
  *real = text;
  return true;
}

ServedFile::~ServedFile() { Close(); }

namespace {

// The last name of a path of either separator, trailing separators ignored.
std::string_view LastName(std::string_view path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

// The file is judged by its final name (links followed, a short 8.3 name made long), the
// side-file rule of common/served_file.h on it.
quivex::ServedFile ServedFile::Open(const char* path) {
  Close();
  HANDLE h = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return quivex::ServedFile::NotRegular;
    return quivex::IsSideFileName(LastName(path)) ? quivex::ServedFile::SideFile
                                                  : quivex::ServedFile::Missing;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return quivex::ServedFile::NotRegular;
  }
  std::string final;
  if (!FinalPathOfHandle(h, &final)) {
    CloseHandle(h);
    return quivex::ServedFile::Missing;  // a file that cannot be named is taken as gone
  }
  if (quivex::IsSideFileName(LastName(final))) {
    CloseHandle(h);
    return quivex::ServedFile::SideFile;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  finalPath_ = std::move(final);
  device_ = info.dwVolumeSerialNumber;
  inode_ = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  size_ = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  uint64_t units = (uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                   info.ftLastWriteTime.dwLowDateTime;
  modifiedNs_ = (int64_t(units) - 116444736000000000LL) * 100;  // 1601 to 1970
  return quivex::ServedFile::Allowed;
}

bool ServedFile::Seek(uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), at, nullptr, FILE_BEGIN) != 0;
}

long long ServedFile::Read(char* buffer, size_t n) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so a larger request is capped and comes back short; callers
  // must go by the returned count.
  DWORD want = n > 0x40000000u ? 0x40000000u : DWORD(n);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) return -1;
  return got;
}

void ServedFile::Close() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  finalPath_.clear();
}

bool BreakDownUtc(std::time_t t, std::tm* tm) { return gmtime_s(tm, &t) == 0; }

std::time_t UtcTimeOf(std::tm* tm) { return _mkgmtime(tm); }

// The offset is the difference between the two break-downs of the same moment.
bool BreakDownLocal(std::time_t t, std::tm* tm, long* offsetMinutes) {
  std::tm utc{};
  if (localtime_s(tm, &t) != 0 || gmtime_s(&utc, &t) != 0) return false;
  // _mkgmtime may rewrite its argument, so a copy protects the caller's *tm, including its
  // daylight flag.
  std::tm local = *tm;
  local.tm_isdst = 0;
  // With both flags cleared, the two sets of fields are read alike as UTC: 14:00 local against
  // 12:00 UTC differs by 7200 seconds, giving 120.
  utc.tm_isdst = 0;
  *offsetMinutes = long(std::difftime(_mkgmtime(&local), _mkgmtime(&utc)) / 60);
  return true;
}

bool StartProcessServices() {
  _setmode(_fileno(stdout), _O_BINARY);  // pages go out byte for byte
  WSADATA data;
  // Winsock calls such as getnameinfo fail until this has succeeded.
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void IgnoreBrokenPipes() {}  // Winsock reports a closed connection as an error

void* AllocatePages(size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* block, size_t) { VirtualFree(block, 0, MEM_RELEASE); }

bool RunsAsRoot() { return false; }

bool BecomeUser(const std::string&, std::string* error) {
  *error = "--user: on Windows the service manager runs a service as its user";
  return false;
}

bool UseRegistryFile(const std::string&, std::string* error) {
  *error = "--registry: on Windows the settings are in the system registry "
           "(HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex)";
  return false;
}

ConsoleHandle StandardErrorConsole() { return GetStdHandle(STD_ERROR_HANDLE); }

bool WriteStandardOutput(const char* p, size_t left) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (left > 0) {
    DWORD put = 0;
    DWORD chunk = left > 0x10000000u ? 0x10000000u : DWORD(left);
    // A write that succeeds but takes nothing counts as failure, otherwise the loop would never
    // end.
    if (!WriteFile(out, p, chunk, &put, nullptr) || put == 0) return false;
    p += put;
    left -= put;
  }
  return true;
}

bool ReverseLookupName(const void* address, size_t len, std::string* host) {
  char name[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name fail, instead of returning its digits as the host.
  if (getnameinfo(static_cast<const sockaddr*>(address), int(len), name, sizeof name, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return false;
  *host = name;
  return true;
}
