#pragma once
// The system services the quivex program needs besides Boost.Asio: loading the module,
// paths, files served through the filter, standard output, the environment and signals.
// system_posix.cpp and system_win32.cpp implement them; nothing else in host/ calls the
// system directly.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common/served_file.h"
#include "platform/console.h"

// The module's file name beside the program: libquivex.so, or quivex.dll on Windows.
extern const char* const MODULE_FILE_NAME;

// The directory of the running program, ending with the separator; "" when unknown.
std::string ExecutableDirectory();

// Loads a shared library; null, and a one-line reason, on failure.
void* LoadSharedLibrary(const std::string& path, std::string* error);
void* FindLibrarySymbol(void* library, const char* name);

// Paths ------------------------------------------------------------------------------

// The separator of the system's paths ('\' on Windows, which also accepts '/').
extern const char NATIVE_SEPARATOR;
bool IsNativeSeparator(char c);

// A URL path ("/a/b.htm") written as the system writes paths.
std::string ToNativePath(std::string_view urlPath);
// ToNativePath(urlPath) appended to *path, without a text of its own.
void AppendNativePath(std::string* path, std::string_view urlPath);

// False for a decoded URL path that the system would read as another name than it
// spells: on Windows a '\' (a separator there), a ':' (a drive or a file stream), and a
// name ending in '.' or ' ' (the system drops them, so "index.ini." opens index.ini).
bool UrlPathNamesItself(std::string_view urlPath);

// True where a path that holds no link is its own real path (POSIX). Not on Windows,
// where a short 8.3 name or another letter case names the same file: there the real
// path is always asked for.
extern const bool SPELLING_IS_REAL_PATH;

enum class PathType { Missing, Directory, Regular, Link, Other };
PathType TypeOfPath(const std::string& path);      // links followed
PathType TypeOfLinkAt(const std::string& path);    // the link itself, not followed

// The real path of what exists at path (links followed, on Windows the file's own long
// name), without a trailing separator; false when nothing is there.
bool RealPathOf(const std::string& path, std::string* real);

// Files served through the filter ---------------------------------------------------

// A regular file opened for reading, never a pipe or a device, and without waiting for
// one, nor a page's side file (common/served_file.h: the name of the file opened decides,
// after every link). Closed on destruction.
class ServedFile {
 public:
  ServedFile() = default;
  ~ServedFile();
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  // Allowed when the file is open; any other verdict leaves it closed.
  quivex::ServedFile Open(const char* path);
  bool IsOpen() const { return handle_ != kNone; }
  uint64_t Size() const { return size_; }
  // What tells the file from every other while it is open, whatever path names it.
  uint64_t Device() const { return device_; }
  uint64_t Inode() const { return inode_; }
  int64_t ModifiedSeconds() const { return modifiedNs_ / 1000000000; }  // Unix time
  int64_t ModifiedNanoseconds() const { return modifiedNs_; }           // since 1970
  // The name to hand the module, and to take the type from, where the system knows the
  // open file by several: on Windows its final path (GetFinalPathNameByHandle: links
  // followed, short 8.3 names long, the names' own case), so that a page has one set of
  // side files whatever name it was asked by. Empty on POSIX, where the path it was
  // opened by is its name, and while nothing is open.
  const std::string& FinalPath() const { return finalPath_; }
  bool Seek(uint64_t offset);  // the next Read starts there
  // Reads up to n bytes; 0 at the end, -1 on failure.
  long long Read(char* buffer, size_t n);
  void Close();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // a descriptor, or a HANDLE
  uint64_t size_ = 0;
  int64_t modifiedNs_ = 0;
  uint64_t device_ = 0, inode_ = 0;
  std::string finalPath_;
};

// Time: a Unix time broken down in UTC, and in the local time zone with its offset from
// UTC in minutes (east positive).
bool BreakDownUtc(std::time_t t, std::tm* tm);
std::time_t UtcTimeOf(std::tm* tm);  // the inverse of BreakDownUtc (timegm)
bool BreakDownLocal(std::time_t t, std::tm* tm, long* offsetMinutes);

// Process --------------------------------------------------------------------------

// Starts the sockets library (Winsock) before the module is loaded: the module relies on
// its host having done so, as a web server process has. Standard output is made binary.
bool StartProcessServices();
// A write to a closed connection must fail, not end the process (SIGPIPE).
void IgnoreBrokenPipes();
// Memory straight from the system in whole pages (mmap, VirtualAlloc), which FreePages
// gives back to it at once; null when there is none. bytes: the same in both calls.
void* AllocatePages(size_t bytes);
void FreePages(void* block, size_t bytes);
// True when the process runs as root (never on Windows, whose services are run as a
// user of their own by the service manager).
bool RunsAsRoot();
// Becomes user name with its group and no other groups (setgroups, setgid, setuid, in that
// order, each checked), and makes sure root cannot be taken back; HOME, USER and LOGNAME
// become the user's. Without root, only the caller's own user is accepted; on Windows,
// none. False with a one-line reason.
bool BecomeUser(const std::string& name, std::string* error);
// --registry FILE: the registry file the module is to read its settings from (it reads
// them when it is loaded). On Windows the module reads the system registry, and there is
// no such file: false, with the reason.
bool UseRegistryFile(const std::string& file, std::string* error);
// Standard error as the module's debug console.
ConsoleHandle StandardErrorConsole();
// Writes all of data to standard output, unbuffered.
bool WriteStandardOutput(const char* data, size_t n);
// The host name of a peer address (a sockaddr of len bytes), only when it has one.
bool ReverseLookupName(const void* address, size_t len, std::string* host);
