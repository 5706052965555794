/*
 * Converts between Apache's response fields and header text, in both directions. BuildHeaderBlock
 * serialises the status, the content type and both header tables; ApplyHeaderText parses such text
 * line by line, passing a leading status line through ApplyStatusLine to ApplyStatus and the other
 * lines to the request's fields or its header table. The raw-data filter builds a block and then
 * applies the rewritten one, while the extension uses only the parsing half. Parsed names and
 * values are views into the caller's text, so whatever the request keeps is first copied into its
 * pool.
 */
#include "header_block.h"

#include <apr_strings.h>
#include <apr_tables.h>
#include <http_protocol.h>
#include <strings.h>

#include <cstring>

namespace {

// The sizes are compared first, so strncasecmp stays inside the view, which has no terminating
// null, and a mere prefix such as "Content" does not match "Content-Type".
bool SameName(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Headers that the header block never carries: the file's validators and what the
// server computes itself.
bool LeftOut(const char* name) {
  // BuildHeaderBlock writes the type and the length itself; letting them through here would put
  // them in the block twice.
  for (const char* omitted : {"Content-Length", "Content-Type", "Last-Modified", "ETag"})
    if (strcasecmp(name, omitted) == 0) return true;
  return false;
}

void AppendTable(std::string* block, const apr_table_t* table) {
  const apr_array_header_t* fields = apr_table_elts(table);
  const auto* entries = reinterpret_cast<const apr_table_entry_t*>(fields->elts);
  for (int i = 0; i < fields->nelts; ++i) {
    // Repeated names in a table, such as several Set-Cookie entries, each get a line of their own.
    if (!entries[i].key || LeftOut(entries[i].key)) continue;
    *block += entries[i].key;
    *block += ": ";
    *block += entries[i].val;
    *block += "\r\n";
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

bool IsFraming(std::string_view name) {
  return SameName(name, "Transfer-Encoding") || SameName(name, "Connection") ||
         SameName(name, "Keep-Alive");
}

// A decimal length; -1 when the text is none.
apr_off_t ParseLength(std::string_view text) {
  // Eighteen digits stay below the 64-bit maximum of about 9.2e18, so the loop cannot overflow.
  // Signs and inner blanks also give -1.
  if (text.empty() || text.size() > 18) return -1;
  apr_off_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string BuildHeaderBlock(request_rec* r) {
  std::string block;
  block.reserve(512);
  block += "HTTP/1.1 ";
  // A status line already set on the request wins, which keeps a custom reason text; otherwise the
  // standard text for the code is used.
  block += r->status_line ? r->status_line : ap_get_status_line(r->status);
  block += "\r\n";
  if (r->content_type) {
    block += "Content-Type: ";
    block += r->content_type;
    block += "\r\n";
  }
  AppendTable(&block, r->headers_out);
  AppendTable(&block, r->err_headers_out);
  block += "Content-Length: ";
  const char* length = apr_table_get(r->headers_out, "Content-Length");
  block += length ? length : std::to_string(r->clength);
  block += "\r\n\r\n";
  return block;
}

bool ApplyStatus(request_rec* r, std::string_view status) {
  status = Trim(status);
  if (status.size() < 3) return false;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (status[i] < '0' || status[i] > '9') return false;
    code = code * 10 + (status[i] - '0');
  }
  // "404 Not Found" gives 404, and a bare "404" passes too, but "4040" fails because a space must
  // follow the third digit. The request is changed only after all checks have passed.
  if (code < 100 || code > 599 || (status.size() > 3 && status[3] != ' ')) return false;
  r->status = code;
  r->status_line = apr_pstrmemdup(r->pool, status.data(), status.size());
  return true;
}

bool ApplyStatusLine(request_rec* r, std::string_view line) {
  if (line.substr(0, 5) != "HTTP/") return false;
  size_t space = line.find(' ');
  return space != std::string_view::npos && ApplyStatus(r, line.substr(space + 1));
}

void ApplyHeaderText(request_rec* r, std::string_view text, HeaderTextUse use,
                     apr_off_t* contentLength) {
  *contentLength = -1;
  if (use == HeaderTextUse::Replace) {
    // The block was built from both tables, so adding its lines back without clearing them would
    // double every header.
    apr_table_clear(r->headers_out);
    apr_table_clear(r->err_headers_out);
  }
  bool first = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // When no newline is left, end is npos and substr takes the rest, so an unterminated last line
    // is still applied.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the empty line closing the block
    if (first && line.substr(0, 5) == "HTTP/") {
      ApplyStatusLine(r, line);
      first = false;
      continue;
    }
    first = false;
    size_t colon = line.find(':');
    // A line without a colon or without a name is skipped, and parsing goes on with the next one.
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view name = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (SameName(name, "Content-Type")) {
      ap_set_content_type(r, apr_pstrmemdup(r->pool, value.data(), value.size()));
    } else if (SameName(name, "Content-Length")) {
      *contentLength = ParseLength(value);
    } else if (!IsFraming(name)) {
      // Adding rather than setting keeps repeated headers apart. apr_table_addn stores the
      // pointers as they are, hence the pool copies.
      apr_table_addn(r->headers_out, apr_pstrmemdup(r->pool, name.data(), name.size()),
                     apr_pstrmemdup(r->pool, value.data(), value.size()));
    }
  }
  if (*contentLength >= 0) {
    ap_set_content_length(r, *contentLength);
  } else {
    // A length set earlier, such as that of the file, would no longer fit the body, so it is
    // dropped in both uses.
    apr_table_unset(r->headers_out, "Content-Length");
    r->clength = 0;
  }
}
