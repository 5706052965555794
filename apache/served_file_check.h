#pragma once
// The rule every host applies (host/common/served_file.h): no side file of a page (its
// .ini, .log, .err, a header side file, the hidden copy of a replace) is ever sent or
// handed to the library, decided on the file that a path leads to (links resolved).
#include <httpd.h>

enum class ServedUse {
  AnyFile,  // whatever Apache maps a URL to: a side file is refused, the rest is Apache's
  Page,     // a page the library opens by name: a regular file or a missing one only
};

// OK when the file at path may be used so, with *regular (when given) telling whether it
// is a regular file (not missing, a directory, ...); HTTP_NOT_FOUND, logged, when not.
int JudgeServedFile(request_rec* r, const char* path, ServedUse use, bool* regular = nullptr);
