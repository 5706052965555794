#pragma once
// Which files are pages: the test of a file's extensions that the filter makes on the URL
// map, the extension on every call, and quivex lint on the files of a directory. A page's
// side files are never pages, whatever the extension lists hold, and neither is a link
// that leads to one.
#include <string_view>

#include "platform/files.h"

// True when path, as it is spelled (its own letter case), names a page by its file name:
// its extension (from its last '.') is a whole entry of ExpandableExtensions, its inner
// extension (its first '.' and the letters and digits after it) is no entry of
// UnexpandableExtensions, and it is no side file (.ini, .log, .err, .tmp in any case, the
// hidden copy of a replace, the directory's lock file Quivex.lck). Entries are the texts
// between commas, blanks around them aside, compared as the file system compares names
// (exactly on POSIX, without case on Windows): ".htm" is no entry of ".html", and ".sh"
// none of ".shtml".
bool HasPageExtension(std::string_view path);

// HasPageExtension for path as it is spelled and, when its last part is a symbolic link,
// for the file the link leads to: a link named page.htm that leads to counter.ini is no
// page, and neither is one that leads nowhere. (Directories above do not change the
// file's name, so they need no look.)
bool IsPagePath(const char* path);
// IsPagePath, and the version of the file at path when its look at it made one (see
// ResolveFinalLink): *ownKnown tells.
bool IsPagePath(const char* path, FileVersion* own, bool* ownKnown);
