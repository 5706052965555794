// INI files named without a directory live in the Windows directory, where the system's
// own private-profile functions look for them.
#include "platform/ini_document.h"
#include "platform/win32/windows_headers.h"

bool DefaultProfileDirectory(std::string* dir) {
  char path[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryA(path, sizeof path);
  if (n == 0 || n >= sizeof path) return false;
  dir->assign(path, n);
  return true;
}
