#include "server/raw_data_rewrite.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/ini.h"
#include "platform/text.h"

namespace {

using HeaderLine = std::array<char, HEADER_LINE_CAPACITY>;

// The lines of a header block while it is rebuilt; each line holds its own line end.
struct HeaderLineTable {
  std::array<HeaderLine, MAX_HEADER_LINES> line;  // only lines 0..count-1 are read
  std::array<size_t, MAX_HEADER_LINES> length{};
  int count = 0;

  std::string_view View(int i) const { return {line[size_t(i)].data(), length[size_t(i)]}; }

  // Stores text as line i. A text too long for a line is cut and keeps a line end, so a
  // long header never swallows the next one.
  void Set(int i, std::string_view text) {
    HeaderLine& out = line[size_t(i)];
    if (text.size() < HEADER_LINE_CAPACITY) {
      length[size_t(i)] = CopyText(out, text);
      return;
    }
    size_t n = CopyText(out.data(), HEADER_LINE_CAPACITY - 2, text);
    n += CopyText(out.data() + n, HEADER_LINE_CAPACITY - n, "\r\n");
    length[size_t(i)] = n;
  }
  bool Append(std::string_view text) {
    if (count >= MAX_HEADER_LINES) return false;
    Set(count++, text);
    return true;
  }
};

// A header value from the side file turned into a whole line: the value and "\r\n".
std::string_view AsLine(const char* value, std::array<char, HEADER_VALUE_CAPACITY + 2>& buf) {
  size_t n = CopyText(buf, value);
  n += CopyText(buf.data() + n, buf.size() - n, "\r\n");
  return {buf.data(), n};
}

// A line starts at the first character and at every character of code 32 or above that
// follows a line feed; at most 32 lines are taken. The empty line closing the block is
// not part of the last line: the rebuilt block gets exactly one, after any added lines.
void SplitHeaderBlock(std::string_view block, HeaderLineTable* table) {
  if (block.size() >= 4 && block.substr(block.size() - 4) == "\r\n\r\n")
    block.remove_suffix(2);
  else if (block.size() >= 2 && block.substr(block.size() - 2) == "\n\n")
    block.remove_suffix(1);
  size_t start = 0;
  for (size_t i = 1; i <= block.size(); ++i) {
    bool lineStarts = i < block.size() && block[i - 1] == '\n' &&
                      static_cast<unsigned char>(block[i]) >= 32;
    if (i == block.size() || lineStarts) {
      if (!table->Append(block.substr(start, i - start))) return;
      start = i;
    }
  }
}

// A header line is known by its name at the start of the line (field names ignore case);
// a name further on is part of another header's value, and line 0 is the status line.
// name includes its ':'.
bool IsHeaderLineNamed(const HeaderLineTable& table, int i, std::string_view name) {
  return i > 0 && AsciiStartsWithNoCase(table.View(i), name);
}

// SetHeader: the first header line of the value's header name (up to and including its
// first ':') is replaced; without one the value is appended.
void SetHeaderLine(HeaderLineTable* table, std::string_view line) {
  size_t colon = line.find(':');
  std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon + 1);
  for (int i = 1; i < table->count; ++i) {
    if (IsHeaderLineNamed(*table, i, name)) {
      table->Set(i, line);
      return;
    }
  }
  table->Append(line);
}

void ApplyHeaderSideFile(HeaderLineTable* table, const char* sideFile) {
  std::array<char, HEADER_VALUE_CAPACITY> value{};
  std::array<char, HEADER_VALUE_CAPACITY + 2> line{};
  for (int k = 0; k < 8; ++k) {
    const char key[3] = {'c', char('A' + k), '\0'};
    IniReadString("AddHeader", key, "", value.data(), value.size(), sideFile);
    if (value[0] != '\0' && table->count < MAX_HEADER_LINES) {
      table->Append(AsLine(value.data(), line));
      continue;
    }
    IniReadString("SetHeader", key, "", value.data(), value.size(), sideFile);
    if (value[0] != '\0' && table->count < MAX_HEADER_LINES)
      SetHeaderLine(table, AsLine(value.data(), line));
  }
}

// The status line "HTTP/1.1 200 OK" becomes "HTTP/1.1 " + status.
void SetStatus(HeaderLineTable* table, std::string_view status) {
  std::string_view line = table->View(0);
  std::string_view version = line.substr(0, line.find(' '));
  while (!version.empty() && (version.back() == '\r' || version.back() == '\n'))
    version.remove_suffix(1);
  std::array<char, HEADER_LINE_CAPACITY> text{};
  size_t n = CopyText(text, version);
  n += CopyText(text.data() + n, text.size() - n, " ");
  n += CopyText(text.data() + n, text.size() - n, status);
  n += CopyText(text.data() + n, text.size() - n, "\r\n");
  table->Set(0, {text.data(), n});
}

void SetContentLength(HeaderLineTable* table, size_t textLength) {
  std::array<char, 48> line{};
  size_t n = FormatText(line.data(), line.size(), "Content-Length: %zu\r\n", textLength);
  for (int i = 1; i < table->count; ++i)
    if (IsHeaderLineNamed(*table, i, "Content-Length:")) table->Set(i, {line.data(), n});
}

}  // namespace

bool IsHeaderBlock(const HTTP_FILTER_RAW_DATA& raw) {
  std::string_view status = "HTTP/1.";
  return raw.pvInData && raw.cbInData >= status.size() &&
         std::memcmp(raw.pvInData, status.data(), status.size()) == 0;
}

bool RewriteHeaderBlock(HTTP_FILTER_RAW_DATA* raw, const char* sideFile, size_t textLength,
                        const char* status) {
  HeaderLineTable table;
  SplitHeaderBlock({static_cast<const char*>(raw->pvInData), raw->cbInData}, &table);
  if (status && table.count > 0) SetStatus(&table, status);
  if (sideFile) ApplyHeaderSideFile(&table, sideFile);
  SetContentLength(&table, textLength);

  size_t total = 2;
  for (int i = 0; i < table.count; ++i) total += table.length[size_t(i)];
  if (total > raw->cbInBuffer) return false;
  // Every line is at most 255 bytes and the input was at most cbInBuffer bytes, but the
  // rebuilt block may be longer than the input: build it aside, then copy it in.
  std::array<char, MAX_HEADER_LINES * HEADER_LINE_CAPACITY + 2> block;
  size_t n = 0;
  for (int i = 0; i < table.count; ++i) {
    std::memcpy(block.data() + n, table.line[size_t(i)].data(), table.length[size_t(i)]);
    n += table.length[size_t(i)];
  }
  block[n++] = '\r';
  block[n++] = '\n';
  std::memcpy(raw->pvInData, block.data(), n);
  raw->cbInData = DWORD(n);
  return true;
}

void SubstituteBodyChunk(HTTP_FILTER_RAW_DATA* raw, const char** position) {
  const char* text = *position;
  // Only whether more than one chunk is left matters: never scan the whole text again.
  size_t remaining = strnlen(text, BODY_CHUNK_SIZE + 1);
  raw->pvInData = const_cast<char*>(text);
  raw->cbInBuffer = BODY_CHUNK_SIZE;
  if (remaining > BODY_CHUNK_SIZE) {
    raw->cbInData = BODY_CHUNK_SIZE;
    *position = text + BODY_CHUNK_SIZE;
  } else {
    raw->cbInData = DWORD(remaining);
    *position = nullptr;
  }
}
