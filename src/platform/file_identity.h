#pragma once
// Which version of a file a parsed copy was made from: the identity, size and times of
// the file. A file replaced by rename gets a new inode (file index on Windows); one edited
// in place changes its size or its modification time, so equal identities mean
// "unchanged". Internal to the platform layer.
#include <cstdint>
#include <string>

#include "platform/native_file.h"

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

#ifndef _WIN32
struct stat;
#endif

// Whether two versions of a file with this identity would differ in it: false when its
// times have no part below the second (a file system that keeps whole seconds only, or
// coarser), where two writes within one second leave the same times and, often, the same
// size.
inline bool TellsVersionsApart(const FileIdentity& id) {
  constexpr int64_t kSecond = 1000000000;
  return id.mtimeNs % kSecond != 0 || id.ctimeNs % kSecond != 0;
}

// False when the path does not exist (or cannot be examined).
bool IdentityOfPath(const char* path, FileIdentity* id);
bool IdentityOfDescriptor(NativeFile fd, FileIdentity* id);

// Reads the whole file behind fd from offset 0. False when it holds more than limit
// bytes (errno EFBIG), so that a file that never ends (or keeps growing) is not read on.
bool ReadWholeDescriptor(NativeFile fd, std::string* out, uint64_t limit = UINT64_MAX);

#ifndef _WIN32
FileIdentity IdentityOfStat(const struct stat& st);
#endif
