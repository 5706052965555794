#pragma once
// Finding and reading the page file of one expansion.
#include <cstdint>
#include <string>

#include "expander/page_context.h"

// The largest page file a visit expands, in bytes: its size is kept in 32 bits
// (PageContext::pageFileSize). A larger page fails with error 204.
constexpr uint64_t MAX_PAGE_FILE_SIZE = UINT32_MAX;

// The fallback chain of a missing page: the directory's D404Reply page, else S404Reply.
// True when the page path (possibly replaced by a fallback) names a file to expand;
// false when nothing is to be expanded (the page path then holds S404Reply).
bool ResolveFallbackPage(PageContext* page);

// Opens the page for reading and writing, checks its size, allocates the page text
// buffer (file size + 8192 bytes, zero-filled) and reads the file in one read. 0 when the
// text is loaded; otherwise the id of the failure (203 to 206), which is reported, with
// nothing left allocated.
int LoadPageText(PageContext* page);

// The page file's bytes up to its first NUL (or what a short read gave), read only, for a
// page whose load failed. False when it cannot be read or is larger than
// MAX_PAGE_FILE_SIZE.
bool ReadPageReadOnly(const char* path, std::string* text);

void ReleasePageText(PageContext* page);
