#pragma once
// The extension role: requests whose handler is "quivex-extension" (SetHandler for a
// location). The URL is the extension prefix followed by the URL of a page; that page is
// looked up as Apache would serve it and handed to HttpExtensionProc, which sends its
// header and text through ServerSupportFunction and WriteClient.
#include <httpd.h>

int ExtensionHandler(request_rec* r);
