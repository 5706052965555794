#pragma once
// Files: opening with the sharing and existence rules the module uses, whole-file reads,
// positioned writes, truncation, information, deletion and record locks. Every open file
// is shared for reading and writing with other openers (POSIX has no share modes; on
// Windows every open shares reading, writing and deletion, so that an INI file can be
// replaced while it is read).
#include <cstddef>
#include <cstdint>

#include "platform/file_identity.h"
#include "platform/native_file.h"

// Attribute bits as scripts see them (the system's own on Windows).
#ifdef _WIN32
#include "platform/win32/windows_headers.h"
#else
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 2;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 16;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 32;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 128;
#endif

struct FileInfo {
  uint32_t attributes = 0;
  uint64_t size = 0;
  int64_t lastWriteTime = 0;  // file-time scale: 100-ns units since 1601-01-01 UTC
};

// Which file, in which state: equal versions of a path mean the same file with the same
// bytes and the same access rules. The identity (file_identity.h) changes with every write
// and every replacement; the mode (st_mode, or the attributes on Windows) with a change of
// the file's permissions. settled (filled by File::GetInfo only): the file's last change
// is old enough (2 seconds) that a write made in the same clock tick as the one its times
// show is out of the question, so its version tells its bytes.
struct FileVersion {
  FileIdentity identity;
  uint32_t mode = 0;
  bool settled = false;
  bool SameFileAs(const FileVersion& other) const {
    return identity == other.identity && mode == other.mode;
  }
};

class File {
 public:
  enum class Mode {
    ReadExisting,         // read, existing file only
    ReadWriteExisting,    // read and write, existing file only
    ReadWriteCreate,      // read and write, created (mode 0644 less umask) when missing
    ReadWriteCreateHere,  // as ReadWriteCreate, but a symlink in the path's last part is
                          // refused (ELOOP), never followed: a page's side files
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path; never follows a symlink for ReadWriteCreate's creation. Sets LastError().
  static File Open(const char* path, Mode mode);
  // Open of an existing file (ReadExisting or ReadWriteExisting) together with GetInfo's
  // description and the file's version, all from the look that the open makes anyway.
  // *described is false when the file did not open, or opened but could not be described.
  static File OpenDescribed(const char* path, Mode mode, FileInfo* info, FileVersion* version,
                            bool* described);
  // Creates a new file that must not exist yet (O_EXCL, no symlink followed), mode 0600.
  static File CreateNew(const char* path);

  bool IsOpen() const { return fd_ != NoNativeFile(); }
  void Close();

  bool GetInfo(FileInfo* info) const;
  // GetInfo, and the version of the open file (settled included), from the same look.
  bool GetInfo(FileInfo* info, FileVersion* version) const;
  bool GetSize(uint64_t* size) const;
  // Reads exactly n bytes from the current position (or fails).
  bool ReadExact(void* buffer, size_t n);
  // Reads up to n bytes, fewer when the file ends first; *got receives how many.
  bool ReadUpTo(void* buffer, size_t n, size_t* got);
  bool WriteAll(const void* data, size_t n);  // at the current position
  bool Seek(uint64_t offset);
  bool SeekEnd(uint64_t* newOffset = nullptr);
  bool Truncate(uint64_t length);

  // Exclusive record lock on the whole file, held until Unlock or Close. Excludes other
  // processes and other File objects of this process alike (open-file-description locks).
  bool LockExclusive();
  void Unlock();

  NativeFile Descriptor() const { return fd_; }

 private:
  explicit File(NativeFile fd, bool shared = false) : fd_(fd), shared_(shared) {}
  NativeFile fd_ = NoNativeFile();
  bool shared_ = false;  // POSIX: on a file system that other hosts share (locks ask it)
};

// errno (GetLastError on Windows) of the last failed call in this thread, for messages.
int LastSystemError();

// What a failed File::Open met, told from its LastSystemError, for a message that says
// why a file was not read.
enum class OpenFailure {
  Missing,     // nothing at the path (or a part of it is no directory)
  Directory,   // a directory
  NotRegular,  // a named pipe, a device or a socket: refused without waiting for it
  Denied,      // no permission
  Other,
};
OpenFailure OpenFailureOf(int systemError);

// True when path names something that is not a directory and can be opened (a page, a
// fallback page): the "opened without access rights" existence test.
bool FileExists(const char* path);
// FileExists, and the version of what path names when it exists (settled left false).
bool FileExists(const char* path, FileVersion* version);

// Attributes of path (FILE_ATTRIBUTE_*); false when it does not exist.
bool GetFileAttributesOf(const char* path, uint32_t* attributes);

// Information of a file or directory, read with the path opened for attribute access.
bool GetFileInfoOf(const char* path, FileInfo* info);

bool DeleteFileAt(const char* path);

// The spelling of path by which the module names a file and its side files, where the
// system has another for it: on Windows the path made full as the system makes it before
// it opens anything (GetFullPathName: '/' read as '\', "." and ".." resolved, dots and
// blanks at the end of a name dropped) with every short 8.3 name made long
// (GetLongPathName; for a missing file, those of its directory), so that a page has one
// .ini, one counter and one log whatever name it is asked by. True when out (cap bytes)
// holds a spelling other than path; false when path is to be used as it is: always on
// POSIX, whose names are the files' own, for a name without a directory, and when the
// long form cannot be had.
bool LongFormOfPath(const char* path, char* out, size_t cap);

// Whether the last part of path is a symbolic link, and where it leads.
enum class FinalLink {
  None,      // not a link (or nothing there)
  Resolved,  // a link; the real path of what it leads to, every link followed, is in out
  Dangling,  // a link that leads nowhere (or to a path too long for out)
};
FinalLink ResolveFinalLink(const char* path, char* out, size_t cap);
// ResolveFinalLink, and, when the last part of path is no link and something that is not a
// directory is there, its version as FileExists(path, version) gives it, from the same look
// (*ownKnown tells whether it was filled; never on Windows).
FinalLink ResolveFinalLink(const char* path, char* out, size_t cap, FileVersion* own,
                           bool* ownKnown);

// Directory search by a pattern whose last part may hold '*' and '?'. Names of files and
// directories, "." and ".." included when the pattern covers them, in the order the file
// system delivers them.
class DirectorySearch {
 public:
  DirectorySearch() = default;
  ~DirectorySearch();
  DirectorySearch(DirectorySearch&& other) noexcept;
  DirectorySearch& operator=(DirectorySearch&& other) noexcept;
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // Starts a search and gives the first match's name (without directory), cut to cap.
  // False when nothing matches or the directory cannot be read.
  bool First(const char* pattern, char* name, size_t cap);
  bool Next(char* name, size_t cap);  // false when there are no more matches
  void Close();
  bool IsOpen() const { return dir_ != nullptr; }

 private:
  void* dir_ = nullptr;  // DIR* (on Windows, the search's own record)
  char pattern_[256] = {};
};
