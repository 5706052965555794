#pragma once
// Files sent as they are on disk (images, style sheets, pages the module leaves alone):
// their validators, the answers to conditional requests and byte ranges.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "http_request.h"

struct StaticValidators {
  std::time_t modified = 0;
  std::string lastModified;  // HTTP date of modified
  std::string etag;          // strong: "<mtime in ns>-<size>", both hexadecimal
};
StaticValidators ValidatorsOf(const struct stat& st);

// A conditional GET or HEAD that the file satisfies: If-None-Match, when present, holds
// one of the file's tags (or *); otherwise If-Modified-Since is a valid date no earlier
// than the file's. Other methods never get 304.
bool IsNotModified(const HttpRequest& request, const StaticValidators& file);

struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;
};
enum class RangeAnswer { Whole, Partial, Unsatisfiable };

// The answer to a GET's Range header for a file of size bytes: one range "bytes=A-B",
// "bytes=A-" or "bytes=-N" (cut to the file), 416 when it starts past the end. A
// header that is not one byte range, a list of ranges, or an If-Range that the file does
// not match gives the whole file.
RangeAnswer SelectRange(const HttpRequest& request, const StaticValidators& file,
                        uint64_t size, ByteRange* range);

// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime).
bool ParseHttpDate(std::string_view text, std::time_t* out);
