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

// False when the path does not exist (or cannot be examined).
bool IdentityOfPath(const char* path, FileIdentity* id);
bool IdentityOfDescriptor(NativeFile fd, FileIdentity* id);

// Reads the whole file behind fd from offset 0, however long it is.
bool ReadWholeDescriptor(NativeFile fd, std::string* out);

// Opens path for reading (shared with writers and with a replace by rename) and gives its
// identity and whole content. False when it cannot be opened or read.
bool ReadWholeFileAt(const char* path, FileIdentity* id, std::string* out);
