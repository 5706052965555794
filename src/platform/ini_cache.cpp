// The process-wide cache of parsed INI files. A page expansion reads its configuration
// file dozens of times; each read costs one stat() and a look-up here, and the file is
// parsed again only when its identity, size or times have changed.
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
  if (!found || !(e->id == id) || !TellsVersionsApart(id)) return nullptr;
  e->lastUse = ++cache.clock;
  return e->doc;
}

std::shared_ptr<const IniSnapshot::Document> CachedIniDocumentHolding(const char* path,
                                                                      std::string_view text) {
  IniCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  bool found;
  CacheEntry* e = SlotFor(cache, path, &found);
  if (!found || e->doc->text != text) return nullptr;
  e->lastUse = ++cache.clock;
  return e->doc;
}

std::shared_ptr<const IniSnapshot::Document> LoadIniDocument(const char* path, IniLinks links) {
  FileIdentity now;
  if (!IdentityOfIniFile(path, links, &now)) return EmptyDocument();
  IniCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.mutex);
    bool found;
    CacheEntry* e = SlotFor(cache, path, &found);
    if (found && e->id == now && TellsVersionsApart(now)) {
      e->lastUse = ++cache.clock;
      return e->doc;
    }
  }
  // What is opened is checked again: the path may have changed since the look. Bytes
  // that are the cached copy's (an identity that could not tell) cost no parse.
  FileIdentity id;
  std::string text;
  if (!ReadIniFile(path, links, &id, &text)) return EmptyDocument();
  auto doc = CachedIniDocumentHolding(path, text);
  if (!doc) doc = ParseIniText(std::move(text), true);
  RememberIniDocument(path, id, doc);
  return doc;
}
