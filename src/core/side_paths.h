#pragma once
// Paths of a page's side files: the page path with everything after the last '.' of its
// file name replaced by the extension ("ini", "log", "err"); appended with a '.' when the
// file name has none. And the name of a request's header side file.
#include <array>
#include <cstddef>
#include <string_view>

// Path buffers of a page and of its side files: 255 characters and the NUL. Quivexpand's
// page path is such a buffer, into which it may write the path of a fallback page.
constexpr size_t PATH_SIZE = 256;
using PathBuffer = std::array<char, PATH_SIZE>;

// False, out empty, when the result does not fit cap (terminator included).
bool MakeSidePath(const char* pagePath, const char* extension, char* out, size_t cap);

// A page path and the paths of its .ini, .log and .err files, as the entry points hand
// them to Quivexpand.
struct PagePaths {
  PathBuffer page, ini, log, err;
};

// path as the page path, with its side-file paths. False when any of them does not fit:
// a cut path would name another file, so a path too long is no page at all.
bool MakePagePaths(std::string_view path, PagePaths* paths);

// A new name for a request's header side file: TempDir + the separator + a number of the
// process's own in upper-case hexadecimal (at least 8 digits) + "-" + the process id + "-" +
// 64 bits from the system's random source + ".TMP". No other request, of this process or of
// any process sharing TempDir, then or later (a file left by a process that crashed), is
// given the same name: the request keeps its name with its own text (expander/hand_over.h).
using HeaderFileName = std::array<char, PATH_SIZE + 64>;
void MakeHeaderFileName(char* out, size_t cap);
