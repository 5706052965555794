#pragma once
// URL paths to files of the document root. Nothing outside the root is ever named: the
// path is percent-decoded, "." and ".." are resolved (".." above the root is refused),
// NUL is refused, and the real path of what exists, symlinks followed, must lie inside
// the root's real path.
#include <string>
#include <string_view>

enum class MapResult {
  File,        // path names a regular file inside the root
  Directory,   // path names a directory inside the root
  Missing,     // nothing there (its directory is inside the root)
  Forbidden,   // it would lead outside the root
  BadRequest,  // malformed: bad percent escape, NUL, not starting with '/'
};

// Percent-decodes text; false on a malformed escape or a decoded NUL.
bool PercentDecode(std::string_view text, std::string* out);

// "/a/./b/../c" to "/a/c"; false when ".." would climb above "/". A trailing '/' stays.
bool ResolveDotSegments(std::string_view path, std::string* out);

// Maps a decoded, resolved URL path to root + path. root is a real path without a
// trailing '/'. physical gets the path built from the URL (not the resolved real path,
// so the page keeps the name it was asked by).
MapResult MapToRoot(const std::string& root, std::string_view urlPath, std::string* physical);

// A real path of an existing directory without a trailing '/', or "" when it is none.
std::string RealDirectory(const std::string& path);
