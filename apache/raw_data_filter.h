#pragma once
// The send-raw-data side of the filter: an output filter of the requests whose page the
// library expanded. The response's header block goes through the library's
// send-raw-data notification and its rewrite is applied back to the response; then the
// body notifications give the expanded text in place of the file that the server reads.
#include <httpd.h>
#include <util_filter.h>

#include "request_context.h"

// Registered at startup; the URL map adds it to a request with AddRawDataFilter.
void RegisterRawDataFilter();
void AddRawDataFilter(request_rec* r, RequestFilterContext* context);
