#include "server/page_rule.h"

#include <array>

#include "core/settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr size_t MAX_INNER_EXTENSION = 15;
constexpr size_t PATH_CAPACITY = 4096;
constexpr std::array<std::string_view, 4> kSideFileExtensions = {".ini", ".log", ".err", ".tmp"};
// Where the Windows INI writes take their locks, beside the files they lock.
constexpr std::string_view kLockFileName = "Quivex.lck";

// Whether the comma-separated list holds item as one whole entry. A list is a setting of
// the registry, so an entry is taken without the blanks an administrator put around it.
bool ListHoldsEntry(std::string_view list, std::string_view item) {
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view entry = TrimSpaceOrTab(list.substr(0, comma));
    if (!entry.empty() && EqualAsFileNames(entry, item)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// The first '.' of the file name and the run of letters and digits after it.
std::string_view InnerExtension(std::string_view fileName) {
  size_t dot = fileName.find('.');
  size_t end = dot + 1;
  while (end < fileName.size() && end - dot < MAX_INNER_EXTENSION) {
    if (!IsAsciiAlnum(fileName[end])) break;
    ++end;
  }
  return fileName.substr(dot, end - dot);
}

bool HasSideExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  for (std::string_view side : kSideFileExtensions)
    if (AsciiEqualNoCase(name.substr(dot), side)) return true;
  return false;
}

// A side file in any letter case: its extension, the hidden copy ".NAME.ini.XXXXXX" that
// a replace writes first, or the lock file.
bool IsSideFileName(std::string_view name) {
  if (HasSideExtension(name) || AsciiEqualNoCase(name, kLockFileName)) return true;
  const size_t dot = name.rfind('.');
  return name.size() > 1 && name[0] == '.' && dot > 1 && HasSideExtension(name.substr(1, dot - 1));
}

}  // namespace

bool HasPageExtension(std::string_view path) {
  size_t slash = LastPathSeparator(path);
  if (slash == std::string_view::npos) return false;
  std::string_view fileName = path.substr(slash + 1);
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || IsSideFileName(fileName)) return false;
  if (!ListHoldsEntry(ViewOf(g_Settings.ExpandableExtensions), fileName.substr(dot)))
    return false;
  return !ListHoldsEntry(ViewOf(g_Settings.UnexpandableExtensions), InnerExtension(fileName));
}

bool IsPagePath(const char* path) {
  FileVersion own;
  bool ownKnown = false;
  return IsPagePath(path, &own, &ownKnown);
}

bool IsPagePath(const char* path, FileVersion* own, bool* ownKnown) {
  *ownKnown = false;
  if (!HasPageExtension(path)) return false;
  std::array<char, PATH_CAPACITY> target{};
  switch (ResolveFinalLink(path, target.data(), target.size(), own, ownKnown)) {
    case FinalLink::None: return true;
    case FinalLink::Resolved: return HasPageExtension(target.data());
    case FinalLink::Dangling: return false;
  }
  return false;
}
