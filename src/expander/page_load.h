#pragma once
// Finding and reading the page file of one expansion.
#include "expander/page_context.h"

// The fallback chain of a missing page: the directory's D404Reply page, else S404Reply.
// True when the page path (possibly replaced by a fallback) names a file to expand;
// false when nothing is to be expanded (the page path then holds S404Reply).
bool ResolveFallbackPage(PageContext* page);

// Opens the page for reading and writing, checks its size, allocates the page text
// buffer (file size + 8192 bytes, zero-filled) and reads the file in one read. False,
// with the failure reported and nothing left allocated, when any of it fails.
bool LoadPageText(PageContext* page);

void ReleasePageText(PageContext* page);
