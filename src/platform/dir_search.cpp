// Directory search by a wildcard pattern in the last part of a path.
#include <dirent.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/wildcard.h"

DirectorySearch::~DirectorySearch() { Close(); }

// The source gives up its handle, so that closedir runs once for each opened directory.
DirectorySearch::DirectorySearch(DirectorySearch&& other) noexcept : dir_(other.dir_) {
  std::memcpy(pattern_, other.pattern_, sizeof pattern_);
  other.dir_ = nullptr;
}

DirectorySearch& DirectorySearch::operator=(DirectorySearch&& other) noexcept {
  if (this != &other) {
    // The directory held so far must be closed before its handle is overwritten, or it would leak.
    Close();
    dir_ = other.dir_;
    std::memcpy(pattern_, other.pattern_, sizeof pattern_);
    other.dir_ = nullptr;
  }
  return *this;
}

void DirectorySearch::Close() {
  if (dir_) closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

bool DirectorySearch::First(const char* pattern, char* name, size_t cap) {
  Close();
  if (!pattern || !*pattern) return false;
  std::string_view whole(pattern);
  size_t slash = whole.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "."
                         : slash == 0                    ? "/"
                                                         : whole.substr(0, slash);
  std::string_view last = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  // A path ending in a slash has no pattern, and one of 256 bytes or more would not fit pattern_
  // with its terminator.
  if (last.empty() || last.size() >= sizeof pattern_) return false;
  CopyText(pattern_, last);
  dir_ = opendir(std::string(dir).c_str());
  if (!dir_) return false;
  if (Next(name, cap)) return true;
  Close();
  return false;
}

// Running out of entries leaves the directory open until Close, a new First or destruction.
bool DirectorySearch::Next(char* name, size_t cap) {
  if (!dir_) return false;
  while (struct dirent* entry = readdir(static_cast<DIR*>(dir_))) {
    if (WildcardMatch(pattern_, entry->d_name)) {
      CopyText(name, cap, entry->d_name);
      return true;
    }
  }
  return false;
}
