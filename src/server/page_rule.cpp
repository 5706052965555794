#include "server/page_rule.h"

#include <array>
#include <cstring>

#include "core/settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr size_t MAX_INNER_EXTENSION = 15;
constexpr size_t PATH_CAPACITY = 4096;
constexpr std::array<std::string_view, 4> kSideFileExtensions = {".INI", ".LOG", ".ERR", ".TMP"};

bool ListHolds(const char* list, std::string_view item) {
  return std::string_view(list).find(item) != std::string_view::npos;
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

bool IsPageName(const char* path) {
  std::array<char, PATH_CAPACITY> upper{};
  if (CopyText(upper, path) != std::strlen(path)) return false;  // a cut path is another file
  SystemUpperInPlace(upper.data());
  return HasPageExtension(upper.data());
}

}  // namespace

bool HasPageExtension(std::string_view upper) {
  size_t slash = LastPathSeparator(upper);
  if (slash == std::string_view::npos) return false;
  std::string_view fileName = upper.substr(slash + 1);
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = fileName.substr(dot);
  for (std::string_view side : kSideFileExtensions)
    if (extension == side) return false;
  if (!ListHolds(g_Settings.ExpandableExtensions.data(), extension)) return false;
  return !ListHolds(g_Settings.UnexpandableExtensions.data(), InnerExtension(fileName));
}

bool IsPagePath(const char* path) {
  FileVersion own;
  bool ownKnown = false;
  return IsPagePath(path, &own, &ownKnown);
}

bool IsPagePath(const char* path, FileVersion* own, bool* ownKnown) {
  *ownKnown = false;
  if (!IsPageName(path)) return false;
  std::array<char, PATH_CAPACITY> target{};
  switch (ResolveFinalLink(path, target.data(), target.size(), own, ownKnown)) {
    case FinalLink::None: return true;
    case FinalLink::Resolved: return IsPageName(target.data());
    case FinalLink::Dangling: return false;
  }
  return false;
}
