// The process-wide cache of parsed INI files. A page expansion reads its configuration
// file dozens of times; each read costs one stat() and a look-up here, and the file is
// parsed again only when its identity, size or times have changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/file_identity.h"
#include "platform/ini_document.h"

namespace {

struct CacheEntry {
  std::string path;
  FileIdentity id;
  std::shared_ptr<const IniSnapshot::Document> doc;
  uint64_t lastUse = 0;
};

constexpr size_t kCacheEntries = 32;

struct IniCache {
  std::mutex mutex;
  std::array<CacheEntry, kCacheEntries> entries;
  uint64_t clock = 0;
};

IniCache& Cache() {
  static IniCache cache;
  return cache;
}

std::shared_ptr<const IniSnapshot::Document> EmptyDocument() {
  static const auto empty = ParseIniText(std::string(), false);
  return empty;
}

// The entry for path, or the least recently used one to reuse. Caller holds the mutex.
CacheEntry* SlotFor(IniCache& cache, std::string_view path, bool* found) {
  CacheEntry* oldest = &cache.entries[0];
  for (CacheEntry& e : cache.entries) {
    if (e.doc && e.path == path) {
      *found = true;
      return &e;
    }
    if (e.lastUse < oldest->lastUse) oldest = &e;
  }
  *found = false;
  return oldest;
}

}  // namespace

void RememberIniDocument(const char* path, const FileIdentity& id,
                         std::shared_ptr<const IniSnapshot::Document> doc) {
  IniCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  bool found;
  CacheEntry* e = SlotFor(cache, path, &found);
  if (!found) e->path = path;
  e->id = id;
  e->doc = std::move(doc);
  e->lastUse = ++cache.clock;
}

std::shared_ptr<const IniSnapshot::Document> CachedIniDocument(const char* path,
                                                               const FileIdentity& id) {
  IniCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  bool found;
  CacheEntry* e = SlotFor(cache, path, &found);
  if (!found || !(e->id == id)) return nullptr;
  e->lastUse = ++cache.clock;
  return e->doc;
}

// The identity of the file an INI read may open at path; false, with any refusal noted,
// when there is none: nothing there, something that is not a regular file, a symlink
// where links are refused, or a file too large to read.
static bool IdentityToRead(const char* path, IniLinks links, FileIdentity* id) {
  struct stat st;
  const int found = links == IniLinks::Follow ? stat(path, &st) : lstat(path, &st);
  if (found != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    NoteIniRefusal(IniRefusal::NotRegularFile);
    return false;
  }
  if (uint64_t(st.st_size) > MAX_INI_FILE_SIZE) {
    NoteIniRefusal(IniRefusal::TooLarge);
    return false;
  }
  *id = IdentityOfStat(st);
  return true;
}

std::shared_ptr<const IniSnapshot::Document> LoadIniDocument(const char* path, IniLinks links) {
  FileIdentity now;
  if (!IdentityToRead(path, links, &now)) return EmptyDocument();
  IniCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.mutex);
    bool found;
    CacheEntry* e = SlotFor(cache, path, &found);
    if (found && e->id == now) {
      e->lastUse = ++cache.clock;
      return e->doc;
    }
  }
  // What is opened is checked again: the path may have changed since the stat.
  const int noFollow = links == IniLinks::Refuse ? O_NOFOLLOW : 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
  if (fd < 0) {
    NoteIniRefusalOf(errno);
    return EmptyDocument();
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    NoteIniRefusal(IniRefusal::NotRegularFile);
    return EmptyDocument();
  }
  const FileIdentity id = IdentityOfStat(st);
  std::string text;
  const bool ok = ReadWholeDescriptor(fd, &text, MAX_INI_FILE_SIZE);
  const int error = errno;
  close(fd);
  if (!ok) {
    NoteIniRefusalOf(error);
    return EmptyDocument();
  }
  auto doc = ParseIniText(std::move(text), true);
  RememberIniDocument(path, id, doc);
  return doc;
}
