#pragma once
// Files sent as they are on disk (images, style sheets, pages the module leaves alone):
// their validators, the answers to conditional requests and byte ranges.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "http_request.h"
#include "system.h"

// Held in the record itself: sending a file allocates nothing for its validators.
struct StaticValidators {
  std::time_t modified = 0;
  std::string_view lastModified() const { return {lastModified_, lastModifiedLength_}; }  // HTTP date of modified
  std::string_view etag() const { return {etag_, etagLength_}; }  // strong: "<mtime in ns>-<size>", both hexadecimal

  char lastModified_[40];
  size_t lastModifiedLength_ = 0;
  char etag_[48];
  size_t etagLength_ = 0;
};
StaticValidators ValidatorsOf(const ServedFile& file);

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
