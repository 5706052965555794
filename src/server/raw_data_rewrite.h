#pragma once
// The filter's send-raw-data work: the response header block rewritten for the expanded
// text, and the body data replaced by that text, 8192 bytes per notification.
#include <cstddef>

#include "platform/isapi.h"

constexpr int MAX_HEADER_LINES = 32;
constexpr size_t HEADER_LINE_CAPACITY = 256;  // 255 characters and the terminator
constexpr DWORD BODY_CHUNK_SIZE = 8192;
constexpr size_t HEADER_VALUE_CAPACITY = 1088;  // a side-file value: 1087 characters

// True when the outgoing data is the response's header block: it begins with the status
// line. (Body data may well contain the text "HTTP/1." too; it never begins the response.)
bool IsHeaderBlock(const HTTP_FILTER_RAW_DATA& raw);

// Rewrites the header block in raw: split into at most 32 lines, the AddHeader/SetHeader
// lines of the header side file sideFile (when it exists; null for none), every
// Content-Length line set to textLength, one closing empty line. A header line is known by
// the name that starts it (case ignored), never by a name inside another header's value.
// status, when given ("500 Internal Server Error"), replaces the status line's status.
// The data is left as it was when the rebuilt block does not fit raw.cbInBuffer. Returns
// true when rewritten.
bool RewriteHeaderBlock(HTTP_FILTER_RAW_DATA* raw, const char* sideFile, size_t textLength,
                        const char* status = nullptr);

// Points raw at the next chunk of the text at *position (at most 8192 bytes) and advances
// *position past it, to null after the last chunk.
void SubstituteBodyChunk(HTTP_FILTER_RAW_DATA* raw, const char** position);
