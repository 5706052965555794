#pragma once
// Apache's response headers as the text the library reads and writes: the header block
// of the filter's send-raw-data notification ("HTTP/1.1 200 OK\r\n...\r\n\r\n") and the
// header text of the extension, and back.
#include <httpd.h>

#include <string>
#include <string_view>

// The status line, Content-Type, the response's headers and Content-Length last, closed
// by an empty line. The file's validators (Last-Modified, ETag) are left out: an expanded
// page is new on every request.
std::string BuildHeaderBlock(request_rec* r);

// Applies a status line ("HTTP/1.1 500 Internal Server Error") to the response; false
// when the text is no status line.
bool ApplyStatusLine(request_rec* r, std::string_view line);
// Applies a status text as the extension gives it ("404 Not Found"); false when it does
// not start with a status code.
bool ApplyStatus(request_rec* r, std::string_view status);

enum class HeaderTextUse {
  Replace,  // the filter's header block: it is the whole header of the response
  Add,      // the extension's header text: added to what the server sends anyway
};

// Applies the "Name: value" lines of text, up to the first empty line, to the response; a
// first line starting with "HTTP/" is the status line. Content-Type and Content-Length go
// to their own places in the request; the framing headers (Transfer-Encoding,
// Connection, Keep-Alive) stay the server's. *contentLength gets the announced length,
// -1 without one (the response then has none).
void ApplyHeaderText(request_rec* r, std::string_view text, HeaderTextUse use,
                     apr_off_t* contentLength);
