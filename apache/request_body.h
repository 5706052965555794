#pragma once
// The request body for the extension, read whole before the library runs, as the
// extension control block hands it over (cbTotalBytes, cbAvailable, lpbData).
#include <httpd.h>

struct RequestBody {
  const char* data = "";
  apr_size_t length = 0;
};

// OK with the body in the request's pool; HTTP_REQUEST_ENTITY_TOO_LARGE past limit bytes,
// or the status of a failed read.
int ReadRequestBody(request_rec* r, apr_off_t limit, RequestBody* body);
