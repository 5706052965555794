#include "url_mapping.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool RealPath(const std::string& path, std::string* real) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  *real = buffer;
  return true;
}

bool Inside(const std::string& root, const std::string& real) {
  return real == root ||
         (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
          real[root.size()] == '/');
}

// The usual case without realpath's readlink of every component from /: the root is
// already real and the URL path has no dot segments, so when no component below the
// root is a symbolic link the path is its own real path. *type gets the file's type.
// False when a component is a link or is missing: realpath then decides.
bool IsOwnRealPath(const std::string& root, const std::string& path, mode_t* type) {
  struct stat st;
  for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (lstat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  *type = st.st_mode;
  return true;
}

MapResult MapByType(mode_t type) {
  if (S_ISDIR(type)) return MapResult::Directory;
  return S_ISREG(type) ? MapResult::File : MapResult::Forbidden;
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
  std::vector<std::string_view> segments;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) return false;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  out->clear();
  for (std::string_view segment : segments) {
    *out += '/';
    *out += segment;
  }
  bool trailing = path.back() == '/' || path.ends_with("/.") || path.ends_with("/..");
  if (out->empty() || trailing) *out += '/';
  return true;
}

MapResult MapToRoot(const std::string& root, std::string_view urlPath, std::string* physical) {
  if (urlPath.empty() || urlPath[0] != '/' ||
      urlPath.find('\0') != std::string_view::npos)
    return MapResult::BadRequest;
  *physical = root;
  physical->append(urlPath);
  while (physical->size() > root.size() + 1 && physical->back() == '/') physical->pop_back();

  mode_t type;
  if (physical->size() > root.size() + 1 && IsOwnRealPath(root, *physical, &type))
    return MapByType(type);
  std::string real;
  if (RealPath(*physical, &real)) {
    if (!Inside(root, real)) return MapResult::Forbidden;
    struct stat st;
    if (stat(real.c_str(), &st) != 0) return MapResult::Missing;
    return MapByType(st.st_mode);
  }
  // Missing: the nearest part of its path that exists must still lie inside the root (a
  // fallback page or an extension's page may be asked for by that name). A link there
  // that leads nowhere (the path itself or a directory above it) is refused.
  std::string existing = *physical;
  struct stat st;
  while (existing.size() > root.size() && lstat(existing.c_str(), &st) != 0)
    existing.erase(existing.find_last_of('/'));
  if (existing.size() > root.size() && (!RealPath(existing, &real) || !Inside(root, real)))
    return MapResult::Forbidden;
  return MapResult::Missing;
}

std::string RealDirectory(const std::string& path) {
  std::string real;
  struct stat st;
  if (!RealPath(path, &real) || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "";
  return real;
}
