#pragma once
// The texts of ReportMessage's sinks, composed into bounded buffers. Separate from the
// sinks so that their exact shape can be checked without a console or an event log.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/report.h"

constexpr size_t REPORT_KEY_SIZE = 32;         // error-file key: 31 characters
constexpr size_t REPORT_COMPOSITE_SIZE = 256;  // prefix and format: 255 characters
constexpr size_t REPORT_TEXT_SIZE = 1024;      // final text: 1023 characters

// 'E', 'W', 'I' by the low 16 bits of kind; 'U' for any other kind.
char KindLetter(uint32_t kind);

// Fills format with arg: the first "%s" takes arg (null counts as empty), "%%" gives '%',
// every other character (any other '%' included) is copied as it stands. Cut to cap - 1.
size_t FillMessageFormat(char* out, size_t cap, const char* format, const char* arg);

// "E%03i" and its siblings.
void ComposeErrorFileKey(char* out, size_t cap, uint32_t kind, int id);

// One console line: "page:line:column: E203 text" and a line feed; without a known place
// "page: E203 text", without a page "E203 text". Line breaks in the text become blanks, so
// that each message is one line. The line is cut to cap - 1 characters, its line feed kept.
size_t ComposeConsoleLine(char* out, size_t cap, uint32_t kind, int id, std::string_view text,
                          const char* page, MessagePlace place);

// "\r\n", then context, ":" and "\r\n" when a context is given (as plain text), then the
// format; the whole cut to 255 characters before the format is filled with arg.
size_t ComposeEventText(char* out, size_t cap, const char* format, const char* arg,
                        const char* context);
