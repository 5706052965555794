#include "url_mapping.h"

#include <vector>

#include "system.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool RealPath(const std::string& path, std::string* real) { return RealPathOf(path, real); }

bool Inside(const std::string& root, const std::string& real) {
  return real == root ||
         (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
          IsNativeSeparator(real[root.size()]));
}

// The usual case without realpath's readlink of every component from /: the root is
// already real and the URL path has no dot segments, so when no component below the
// root is a symbolic link the path is its own real path. *type gets the file's type.
// False when a component is a link or is missing: realpath then decides.
bool IsOwnRealPath(const std::string& root, const std::string& path, PathType* type) {
  if (!SPELLING_IS_REAL_PATH) return false;
  for (size_t slash = path.find(NATIVE_SEPARATOR, root.size() + 1); slash != std::string::npos;
       slash = path.find(NATIVE_SEPARATOR, slash + 1)) {
    if (TypeOfLinkAt(path.substr(0, slash)) != PathType::Directory) return false;
  }
  *type = TypeOfLinkAt(path);
  return *type != PathType::Missing && *type != PathType::Link;
}

MapResult MapByType(PathType type) {
  if (type == PathType::Directory) return MapResult::Directory;
  return type == PathType::Regular ? MapResult::File : MapResult::Forbidden;
}

}  // namespace

bool PercentDecode(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = char(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return false;
    *out += c;
  }
  return true;
}

bool ResolveDotSegments(std::string_view path, std::string* out) {
  if (path.empty() || path[0] != '/') return false;
  // out holds the segments kept so far, each after its '/': ".." drops the last one.
  out->clear();
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (out->empty()) return false;
      out->erase(out->rfind('/'));
    } else if (!segment.empty() && segment != ".") {
      *out += '/';
      *out += segment;
    }
    start = end + 1;
  }
  bool trailing = path.back() == '/' || path.ends_with("/.") || path.ends_with("/..");
  if (out->empty() || trailing) *out += '/';
  return true;
}

MapResult MapToRoot(const std::string& root, std::string_view urlPath, std::string* physical) {
  if (urlPath.empty() || urlPath[0] != '/' ||
      urlPath.find('\0') != std::string_view::npos)
    return MapResult::BadRequest;
  if (!UrlPathNamesItself(urlPath)) return MapResult::Forbidden;
  *physical = root;
  AppendNativePath(physical, urlPath);
  while (physical->size() > root.size() + 1 && IsNativeSeparator(physical->back()))
    physical->pop_back();

  PathType type;
  if (physical->size() > root.size() + 1 && IsOwnRealPath(root, *physical, &type))
    return MapByType(type);
  std::string real;
  if (RealPath(*physical, &real)) {
    if (!Inside(root, real)) return MapResult::Forbidden;
    type = TypeOfPath(real);
    if (type == PathType::Missing) return MapResult::Missing;
    return MapByType(type);
  }
  // Missing: the nearest part of its path that exists must still lie inside the root (a
  // fallback page or an extension's page may be asked for by that name). A link there
  // that leads nowhere (the path itself or a directory above it) is refused.
  std::string existing = *physical;
  while (existing.size() > root.size() && TypeOfLinkAt(existing) == PathType::Missing)
    existing.erase(existing.find_last_of(NATIVE_SEPARATOR));
  if (existing.size() > root.size() && (!RealPath(existing, &real) || !Inside(root, real)))
    return MapResult::Forbidden;
  return MapResult::Missing;
}

std::string RealDirectory(const std::string& path) {
  std::string real;
  if (!RealPath(path, &real) || TypeOfPath(real) != PathType::Directory) return "";
  return real;
}
