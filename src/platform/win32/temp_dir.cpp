// The process user's temporary directory. On Windows GetTempPath names a directory in the
// user's own profile (%TEMP%), which the system already keeps private to that user.
#include "platform/temp_dir.h"

#include "platform/text.h"
#include "platform/win32/windows_headers.h"

bool GetPrivateTempDir(char* out, size_t cap) {
  CopyText(out, cap, "");
  char path[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof path, path);
  if (n == 0 || n >= sizeof path || n >= cap) return false;  // does not fit: no partial path
  CopyText(out, cap, path);
  return true;
}
