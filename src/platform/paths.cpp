#include "platform/paths.h"

size_t LastPathSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

bool HasDirectoryPart(std::string_view path) {
#ifdef _WIN32
  if (path.find(':') != std::string_view::npos) return true;
#endif
  return LastPathSeparator(path) != std::string_view::npos;
}

bool IsAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
#ifdef _WIN32
  // "C:x" is relative to drive C's own current directory, which a page cannot know
  // either: it is taken as it stands, like a path from the root.
  if (path.size() >= 2 && path[1] == ':') return true;
#endif
  return IsPathSeparator(path[0]);
}
