// Directory search with FindFirstFile and FindNextFile: the system's own matching of the
// pattern (names compared without regard to case, short names included).
#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/windows_headers.h"

DirectorySearch::~DirectorySearch() { Close(); }

DirectorySearch::DirectorySearch(DirectorySearch&& other) noexcept : dir_(other.dir_) {
  // The handle has one owner; left in both objects, it would be closed twice.
  other.dir_ = nullptr;
}

DirectorySearch& DirectorySearch::operator=(DirectorySearch&& other) noexcept {
  // Without this test, assigning an object to itself would close its own search.
  if (this != &other) {
    Close();
    dir_ = other.dir_;
    other.dir_ = nullptr;
  }
  return *this;
}

void DirectorySearch::Close() {
  if (dir_) FindClose(static_cast<HANDLE>(dir_));
  dir_ = nullptr;
}

bool DirectorySearch::First(const char* pattern, char* name, size_t cap) {
  // Ends an earlier search first, even when the new pattern is then refused.
  Close();
  if (!pattern || !*pattern) return false;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  // The failure value is not null, so it must not reach dir_, which the other methods test against
  // null.
  if (h == INVALID_HANDLE_VALUE) return false;
  dir_ = h;
  CopyText(name, cap, found.cFileName);
  return true;
}

bool DirectorySearch::Next(char* name, size_t cap) {
  if (!dir_) return false;
  WIN32_FIND_DATAA found;
  // At the end name stays unchanged, and the handle stays open until Close.
  if (!FindNextFileA(static_cast<HANDLE>(dir_), &found)) return false;
  CopyText(name, cap, found.cFileName);
  return true;
}
