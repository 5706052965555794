#pragma once
// Which version of a file a parsed copy was made from: the identity, size and times of
// the file. A file replaced by rename gets a new inode; one edited in place changes its
// size or its modification time (nanoseconds), so equal identities mean "unchanged".
// Internal to the platform layer.
#include <cstdint>
#include <string>

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct stat;

// False when the path does not exist (or cannot be examined).
bool IdentityOfPath(const char* path, FileIdentity* id);
FileIdentity IdentityOfStat(const struct stat& st);
bool IdentityOfDescriptor(int fd, FileIdentity* id);

// Reads the whole file behind fd from offset 0. False when it holds more than limit
// bytes (errno EFBIG), so that a file that never ends (or keeps growing) is not read on.
bool ReadWholeDescriptor(int fd, std::string* out, uint64_t limit = UINT64_MAX);
