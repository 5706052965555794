#pragma once
// Which files are pages: the test of a file's extensions that the filter makes on the URL
// map, and the extension on every call. A page's side files are never pages, whatever the
// extension lists hold, and neither is a link that leads to one.
#include <string_view>

#include "platform/files.h"

// True when the upper-cased path names a page by its file name: its extension (from its
// last '.') occurs in ExpandableExtensions, its inner extension (its first '.' and the
// letters and digits after it) does not occur in UnexpandableExtensions, and its extension
// is not one of the side files' (.INI, .LOG, .ERR, and .TMP of the header side files).
bool HasPageExtension(std::string_view upperPath);

// HasPageExtension for path as it is spelled and, when its last part is a symbolic link,
// for the file the link leads to: a link named page.htm that leads to counter.ini is no
// page, and neither is one that leads nowhere. (Directories above do not change the
// file's name, so they need no look.)
bool IsPagePath(const char* path);
// IsPagePath, and the version of the file at path when its look at it made one (see
// ResolveFinalLink): *ownKnown tells.
bool IsPagePath(const char* path, FileVersion* own, bool* ownKnown);
