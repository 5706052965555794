// The process user's private temporary directory.
#include "platform/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/text.h"

// A directory at path that is ours alone: created 0700 when missing; refused when it is
// a symlink or no directory, belongs to another user, or others may write to it.
static bool UsablePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool GetPrivateTempDir(char* out, size_t cap) {
  CopyText(out, cap, "");
  std::string candidates[2];
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') candidates[0] = std::string(runtime) + "/quivex";
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  candidates[1] = base + "/quivex-" + std::to_string(geteuid());
  for (const std::string& dir : candidates) {
    if (dir.empty() || !UsablePrivateDirectory(dir)) continue;
    std::string withSlash = dir + "/";
    if (withSlash.size() >= cap) return false;  // does not fit: no partial path
    CopyText(out, cap, withSlash);
    return true;
  }
  return false;
}
