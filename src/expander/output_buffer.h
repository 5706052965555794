#pragma once
// The output buffer of one expansion: the tag-expanded text. It starts as large as the page
// text buffer and grows when the expansion is longer; when growing fails the rest of the
// output is cut (error 207, once). Nothing is ever written past its end.
#include <cstddef>
#include <string_view>

#include "expander/page_context.h"

// Step 10: process memory (zero-filled) when the page is executed, otherwise a block of
// pfc->AllocMem. False, with error 207 reported, when it cannot be had.
bool AllocateOutputBuffer(PageContext* page, size_t size);

// Appends text, growing the buffer as needed; cuts it when growing fails.
void AppendOutput(PageContext* page, std::string_view text);

// Room for at least `want` more bytes and the terminator, growing when needed. Returns the
// bytes writable at pOutput + outputLength (terminator included), which may be less when
// growing failed.
size_t ReserveOutput(PageContext* page, size_t want);

// Releases a buffer of process memory (a block of AllocMem is the server's to free).
void ReleaseOutputBuffer(PageContext* page);
