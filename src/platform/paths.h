#pragma once
// Paths as the system writes them: the directory separator, and where a path's directory
// part ends. Windows accepts '/' as well as its own '\'.
#include <cstddef>
#include <string_view>

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#define PATH_SEPARATOR_TEXT "\\"
#else
constexpr char PATH_SEPARATOR = '/';
#define PATH_SEPARATOR_TEXT "/"
#endif

constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Position of the last separator in path; npos when there is none.
size_t LastPathSeparator(std::string_view path);

// True when path is more than a bare file name: it holds a separator (or, on Windows, a
// drive such as "C:").
bool HasDirectoryPart(std::string_view path);

// True when path names its file without regard to a current directory: it starts at the
// root ("/etc/x"; on Windows also "\x", "\\server\share\x" and any path with a drive,
// "C:\x").
bool IsAbsolutePath(std::string_view path);
