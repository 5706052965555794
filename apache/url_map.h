#pragma once
// The URL-map step of the filter, in Apache's fixups (after the URL has been mapped to a
// file, the index page chosen and access granted): the library may expand the page, and
// may point the request at a fallback page that Apache then serves.
#include <httpd.h>

int UrlMapFixups(request_rec* r);
