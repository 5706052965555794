#pragma once
// What an expansion leaves in the filter context's pFilterContext: the expanded text and its
// NUL, then the path of the request's header side file and its NUL, in one block (an empty
// path when the request has no side file). The path so lives and dies with the request's own
// memory: no other request can find it, as one could find a name made from an address or a
// process id. The text holds no NUL, so the path is found from any read position in the text.
#include <cstddef>
#include <string_view>

// The bytes a hand-over of a text of textLength characters with headerFile takes.
size_t HandOverSize(size_t textLength, std::string_view headerFile);

// Writes the NUL that ends the text at end, then headerFile and its NUL; room for them as
// HandOverSize counted.
void EndHandOver(char* end, std::string_view headerFile);

// The header side file of the hand-over whose text is read at position (a NUL-terminated
// text): empty when there is none.
const char* HandedOverHeaderFile(const void* position);

// An error page made for one request, in the stead of the library's constant one (to tell
// a visitor on this machine why): its text and NUL, then, in the place of the side file, a
// mark and the page's status line text ("500 Internal Server Error") and NUL. It has no
// header side file.
size_t FailureHandOverSize(size_t textLength, std::string_view status);
void EndFailureHandOver(char* end, std::string_view status);

// What follows the text of the hand-over read at position: its header side file (empty
// when none) and, for an error page made for the request, its status (else null).
struct HandOverTail {
  const char* headerFile;
  const char* failureStatus;
};
HandOverTail HandedOverTail(const void* position);

// Forgets the side file of a hand-over once it has been used or removed, so that nothing
// uses or removes it again. Only a hand-over with a side file is written to (the error
// pages handed over without one are constant texts).
void ForgetHandedOverHeaderFile(void* position);
