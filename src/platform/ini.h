#pragma once
// Private-profile (INI) files.
//
// Rules: section and key names compare without regard to case; blanks around names and
// values are trimmed; a value in matching double quotes loses them; the first of duplicate
// sections or keys wins; comments and unknown lines are kept by writes. A write replaces a
// key in place, appends a new key at the end of its section, and a new section at the end
// of the file, creating the file when needed.
//
// A file name without a directory is looked up in $QUIVEX_PROFILE_DIR, else in the
// registry file's directory (on Windows, the Windows directory).
//
// Every read sees the file as it is now. Parsed copies are cached and validated by the
// file's identity, size and modification time, so an unchanged file is never parsed twice.
// Writes are atomic (temporary file in the same directory, rename; fsync first when
// $QUIVEX_FSYNC=1; a transaction may instead rewrite its file, see IniCommitWay) and
// serialised across threads and processes, so a killed process leaves the old or the new
// file, never a torn one. A written name or value never spans lines:
// CR, LF and NUL in a value become spaces, and a name that cannot stand as one name
// (empty, holding a line break, '=' in a key, ']' in a section, leading '[' or ';' in a
// key, or blanks at either end) makes the write fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Only regular files are INI files, and none larger than this: a device, a named pipe or
// a directory is refused, and so is a file over 16 MiB, without reading it (a read of
// /dev/zero would never end). A refused file reads as a missing one and is not written.
constexpr uint64_t MAX_INI_FILE_SIZE = uint64_t(16) << 20;

enum class IniRefusal {
  None,
  NotRegularFile,  // a device, pipe, socket or directory; or, for IniLinks::Refuse, a link
  TooLarge,        // more than MAX_INI_FILE_SIZE bytes
  LockRefused,     // the file system refused the lock (LastIniLockError tells why)
};

// Why the last INI read or write of this thread refused its file (None when it did not),
// for the caller's message.
IniRefusal LastIniRefusal();
// The system's error code of the lock that LockRefused speaks of.
int LastIniLockError();

// How the last part of an INI file's path is taken. Follow: a symlink there is followed
// (a script's or the settings' own files; a write replaces the link's target). Refuse: a
// page's side files (.ini, .err), which are the page's own and must stay beside it: a
// symlink in their place is refused, never followed.
enum class IniLinks { Follow, Refuse };

// GetPrivateProfileString: the stored value (possibly empty) when the key exists, else
// def; cut to size-1 bytes and terminated. Returns the number of bytes copied. A null key
// gives the key list of IniReadKeys; a null section the list of section names.
size_t IniReadString(const char* section, const char* key, const char* def, char* out,
                     size_t size, const char* file);

// The names of all keys of section, each ended by a NUL, the list ended by one more NUL;
// cut to the buffer. Returns the bytes written, final NUL excluded.
size_t IniReadKeys(const char* section, char* out, size_t size, const char* file);

// GetPrivateProfileInt: def when the key is absent or empty; otherwise the decimal number
// at the start of the value (optional sign; digits until the first other character; 0
// when there are none).
int IniReadInt(const char* section, const char* key, int def, const char* file);

// Writes one key (one complete, atomic read-modify-write of the file). A null value
// removes the key, a null key the whole section. Flushing to disk before the rename is
// off unless $QUIVEX_FSYNC is set to something other than "0".
bool IniWriteString(const char* section, const char* key, const char* value, const char* file,
                    IniLinks links = IniLinks::Follow);

// A parsed copy of a file as it was when taken; reads from it cost no system call.
class IniSnapshot {
 public:
  // A missing (or refused) file gives an empty snapshot.
  static IniSnapshot Load(const char* file, IniLinks links = IniLinks::Follow);
  size_t ReadString(const char* section, const char* key, const char* def, char* out,
                    size_t size) const;
  size_t ReadKeys(const char* section, char* out, size_t size) const;
  int ReadInt(const char* section, const char* key, int def) const;
  bool Exists() const;  // the file existed when the snapshot was taken
  IniRefusal Refusal() const { return refusal_; }  // why the file was not read

  struct Document;
 private:
  std::shared_ptr<const Document> doc_;
  IniRefusal refusal_ = IniRefusal::None;
};

// Writes one key into a file that grows at its end, one section after the other (the
// error file): the key goes into the file's last section when that section has this
// name (replacing the key's line when the section holds it), else into a new section at
// the end. Only the last section is read and rewritten, so the cost does not depend on
// the file's size; an earlier section of the same name is not looked for (a reader then
// sees the first one). A process killed during the write can leave the last section's
// rewritten lines cut short; the lines before never change. With the file locked for
// its whole run, a writer can first clear the file (Clear) and then write several keys.
class IniSectionAppender {
 public:
  IniSectionAppender(const char* file, IniLinks links);
  ~IniSectionAppender();
  IniSectionAppender(const IniSectionAppender&) = delete;
  IniSectionAppender& operator=(const IniSectionAppender&) = delete;

  bool Locked() const;
  uint64_t Size() const;  // the file's size now
  bool Clear();           // cuts the file to nothing
  bool Write(const char* section, const char* key, const char* value);

  struct State;
 private:
  std::unique_ptr<State> state_;
};

// How a transaction's commit replaces its file, atomically either way. NewFile: a new
// file each time, renamed over the old one, which leaves nothing else behind. Rewrite: the
// file is kept and rewritten, in place in one write when the new text is not shorter and
// fits in a page (and QUIVEX_FSYNC is off), else by exchanging it with its previous
// version kept beside it as ".<name>.pair"; no file is created or removed per commit,
// which is much cheaper for a file written on every visit, at the price of that second
// file (made by the first commit that needs it, never removed).
enum class IniCommitWay { NewFile, Rewrite };

// An exclusive hold on one file, across threads and processes, from construction to
// destruction: reads see the current content, writes change a private copy, and Commit
// replaces the file atomically. Nested transactions on the same file in one thread
// deadlock; use one transaction for a whole read-modify-write.
class IniTransaction {
 public:
  explicit IniTransaction(const char* file, IniLinks links = IniLinks::Follow);
  ~IniTransaction();
  IniTransaction(const IniTransaction&) = delete;
  IniTransaction& operator=(const IniTransaction&) = delete;

  bool Locked() const;  // false when the file could not be locked (directory missing, ...)
  size_t ReadString(const char* section, const char* key, const char* def, char* out,
                    size_t size) const;
  int ReadInt(const char* section, const char* key, int def) const;
  bool WriteString(const char* section, const char* key, const char* value);
  // Writes the file when anything changed; true when nothing had to be done.
  bool Commit(IniCommitWay way = IniCommitWay::NewFile);
  // Once per file system and process, for the first transaction that locks a file there:
  // a line saying what makes that file system unfit for files that several hosts update
  // (a shared mount whose locks stay on this host, or whose client keeps its own copies
  // of attributes or bytes), cut to cap. False when there is nothing to say.
  bool TakeFileSystemAdvice(char* out, size_t cap) const;

  struct State;
 private:
  bool Committed();  // bookkeeping after a successful write
  std::unique_ptr<State> state_;
};
