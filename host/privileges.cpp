/*
 * Switches the process to another user for good and proves it by checking the resulting ids. The
 * account is looked up first, then the ids are changed, and the environment follows only once
 * everything else has succeeded.
 */
#include "privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Always returns false, so that a caller can return it directly; it must run before another call
// changes errno.
bool Failed(const char* step, std::string* error) {
  *error = std::string(step) + " failed: " + std::strerror(errno);
  return false;
}

}  // namespace

bool RunsAsRoot() { return geteuid() == 0; }

bool BecomeUser(const std::string& name, std::string* error) {
  errno = 0;
  struct passwd* pw = getpwnam(name.c_str());
  if (!pw) {
    *error = "--user " + name + ": no such user";
    return false;
  }
  // Copied out because pw points to storage that later password lookups may overwrite.
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  const std::string home = pw->pw_dir ? pw->pw_dir : "/";
  if (!RunsAsRoot()) {
    if (getuid() == uid && geteuid() == uid) return true;  // already that user
    *error = "--user " + name + ": only root can change the user";
    return false;
  }
  // The groups first: once the user is changed, they can no longer be changed.
  if (setgroups(1, &gid) != 0) return Failed("setgroups", error);
  if (setgid(gid) != 0) return Failed("setgid", error);
  if (setuid(uid) != 0) return Failed("setuid", error);
  if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid) {
    *error = "--user " + name + ": the user did not change";
    return false;
  }
  // Skipped when the target is root itself, for which setuid(0) would rightly succeed.
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    *error = "--user " + name + ": root could be taken back";
    return false;
  }
  setenv("HOME", home.c_str(), 1);
  setenv("USER", name.c_str(), 1);
  setenv("LOGNAME", name.c_str(), 1);
  return true;
}
