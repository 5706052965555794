#pragma once
// The error pages that stand in for a page whose expansion failed (the error page of a
// failed execution: "Quivex Error #id", the message, the version anchor), for a file the
// extension refuses to run and for a page the extension finds missing. They are constant
// texts of the library: they need no memory to be had (so they still go out when memory
// has run out), they hold no file path, and the filter and the extension tell them from
// an expanded page by their address alone, to send them with their own status.
#include <string_view>

// The error page for a message id: 203 to 207, 298 and 299 (the expansion failed: status
// 500), 302 (not a page: status 404) or 202 (no such page, and no fallback page: status
// 404). An unknown id gives the page of 299.
const char* FailurePageText(int id);

// The status line text ("500 Internal Server Error") when text is one of these pages,
// else null.
const char* FailurePageStatus(const void* text);

// The message id of one of these pages, else 0.
int FailurePageId(const void* text);
