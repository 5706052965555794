#pragma once
// The rule every host applies: no side file of a page (its .ini, .log, .err, a header
// side file) is ever sent or handed to the library, decided on the file that would be
// opened.
#include <httpd.h>

// OK when path may be served or expanded; HTTP_NOT_FOUND (logged) when it is a side file.
int RefuseSideFile(request_rec* r, const char* path);
