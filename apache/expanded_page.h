#pragma once
// The response of a page that the library expanded: the header of the file (status, type
// and length, which the send-raw-data filter then rewrites) and an empty body in place of
// the file's bytes, which the filter would drop anyway. The file is not opened again.
#include <httpd.h>

constexpr const char* EXPANDED_PAGE_HANDLER = "quivex-expanded-page";

int ExpandedPageHandler(request_rec* r);
