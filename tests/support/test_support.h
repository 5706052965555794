#pragma once
// Helpers shared by the tests: scratch directories, files, and the messages the module
// reports (captured through its debug console).
#include <string>
#include <vector>

#include "platform/paths.h"

#ifdef _WIN32
#include <cstdlib>
// The POSIX environment calls that the tests use, on Windows's C library.
inline int setenv(const char* name, const char* value, int /*overwrite*/) {
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
// A symbolic link to a file (Windows: CreateSymbolicLink; 0 on success as on POSIX).
int symlink(const char* target, const char* link);
#endif

// A fresh directory under the system temp dir, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + PATH_SEPARATOR_TEXT + name;
  }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
// A registry file's text, as an installed web server holds its keys, with these values
// ("name"=value lines) under the product's key.
std::string ProductRegistryText(const std::string& productValues);
std::string ReadFile(const std::string& path);  // "" when missing
bool PathExists(const std::string& path);
// The short 8.3 name of an existing path where the system gives one (Windows:
// GetShortPathName); "" where it gives none, or none other than the path itself.
std::string ShortPathOf(const std::string& path);

// Turns the module's debug mode on (once per process) with a console that the test can
// read: every message reported afterwards appears in Messages() as "E255 - text" lines.
class MessageCapture {
 public:
  MessageCapture();                   // starts a new capture window
  std::vector<std::string> Messages() const;  // messages since construction
  // The console's lines since construction, as written ("page:3:7: E255 text").
  std::vector<std::string> Lines() const;
  bool Has(const std::string& idAndText) const;  // e.g. "W152 - Undefined variable 'x' used"
  bool HasId(const std::string& id) const;       // e.g. "E279"
  std::string All() const;

 private:
  long start_;
};
