#pragma once
// The parsed form of an INI file and the text edits that writes make. Internal to the
// platform layer (ini.cpp, ini_parse.cpp).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"

struct IniSnapshot::Document {
  struct Key {
    std::string_view name;   // trimmed
    std::string_view value;  // trimmed, one pair of surrounding double quotes removed
    size_t lineStart = 0;
    size_t lineEnd = 0;      // just past the line's end of line (or the end of the text)
  };
  struct Section {
    std::string_view name;
    size_t headerStart = 0;
    size_t bodyEnd = 0;      // just past the last non-blank line of the section
    size_t end = 0;          // where the next section header starts (or the end)
    std::vector<Key> keys;   // in file order, duplicates included
  };

  std::string text;          // the file as read; every view above points into it
  bool exists = false;
  std::string_view eol = "\n";  // "\r\n" when the file uses it
  std::vector<Section> sections;

  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The first section / key of that name (case ignored), or null.
  const Section* FindSection(std::string_view name) const;
  const Key* FindKey(std::string_view section, std::string_view key) const;
};

// Parses any text: binary bytes, NUL bytes, long lines and a missing final line break
// included. Lines before the first section header belong to no section.
std::shared_ptr<const IniSnapshot::Document> ParseIniText(std::string text, bool exists);

// The text after one write: key given a value (replaced in place, or appended at the end
// of its section, or in a new section at the end); value null removes the key; key null
// removes the section. False, and nothing changed, when a name cannot stand as a name.
bool EditIniText(const IniSnapshot::Document& doc, const char* section, const char* key,
                 const char* value, std::string* out);

// Reads shared by IniReadString, IniSnapshot and IniTransaction. A null key lists the
// section's keys; a null section lists the section names.
size_t ReadIniString(const IniSnapshot::Document* doc, const char* section, const char* key,
                     const char* def, char* out, size_t size);
size_t ReadIniKeys(const IniSnapshot::Document* doc, const char* section, char* out,
                   size_t size);
int ReadIniInt(const IniSnapshot::Document* doc, const char* section, const char* key,
               int def);

// The full path of an INI file: a name without a directory is looked up in
// $QUIVEX_PROFILE_DIR, else in DefaultProfileDirectory. False for no name or a path that
// does not fit.
bool ResolveIniPath(const char* file, char* out, size_t cap);

// Where INI files named without a directory live: the registry file's directory on POSIX,
// the Windows directory on Windows (where the system's own private-profile functions
// look for them). False when there is none.
bool DefaultProfileDirectory(std::string* dir);

// The parsed copy of the file at a resolved path as it is now: from the process-wide
// cache when the file's identity, size and times are unchanged, else read and parsed
// (and cached). A missing, unreadable or refused file gives an empty document; a refusal
// is noted for LastIniRefusal.
std::shared_ptr<const IniSnapshot::Document> LoadIniDocument(const char* path, IniLinks links);

struct FileIdentity;

// The system's side of an INI read (posix/ini_file.cpp, win32/ini_file.cpp). The identity
// of the file an INI read may open at path; false, with any refusal noted, when there is
// none: nothing there, something that is not a regular file, a link where links are
// refused, or a file too large to read.
bool IdentityOfIniFile(const char* path, IniLinks links, FileIdentity* id);
// Opens path as IdentityOfIniFile allows, checks what was opened again (the path may have
// changed since), and reads it whole: its identity and text. False, with any refusal
// noted, when it cannot be read.
bool ReadIniFile(const char* path, IniLinks links, FileIdentity* id, std::string* text);

// Notes why this thread's INI operation refused its file (LastIniRefusal): directly, or
// from the errno of a failed open or read (ENXIO, EISDIR, ELOOP: not a regular file, or a
// link where none is followed; EFBIG: too large; anything else: no refusal).
void NoteIniRefusal(IniRefusal refusal);
void NoteIniRefusalOf(int error);
// Notes that the file system refused to lock the file (error: the lock's errno).
void NoteIniLockRefused(int error);

// The cached parse of the file at path when it was taken from a file of identity id;
// null when there is none, or when the identity cannot tell versions apart
// (TellsVersionsApart).
std::shared_ptr<const IniSnapshot::Document> CachedIniDocument(const char* path,
                                                               const FileIdentity& id);

// The cached copy of path when it was parsed from exactly these bytes, else null.
std::shared_ptr<const IniSnapshot::Document> CachedIniDocumentHolding(const char* path,
                                                                      std::string_view text);

// Puts a document that this process has just written into the cache.
void RememberIniDocument(const char* path, const FileIdentity& id,
                         std::shared_ptr<const IniSnapshot::Document> doc);
