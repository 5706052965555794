#pragma once
// Paths of a page's side files: the page path with everything after the last '.' of its
// file name replaced by the extension ("ini", "log", "err"); appended with a '.' when the
// file name has none.
#include <cstddef>

// False, out empty, when the result does not fit cap (terminator included).
bool MakeSidePath(const char* pagePath, const char* extension, char* out, size_t cap);
