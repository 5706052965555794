#pragma once
// Response headers asked for during one expansion, and the header side file through
// which they reach the filter or the extension.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int MAX_HEADERS = 8;

struct HeaderList {
  int32_t iCount = 0;
  std::array<std::array<char, 64>, MAX_HEADERS> cName{};     // ends with ':'
  std::array<std::array<char, 1024>, MAX_HEADERS> cValue{};
  std::array<int32_t, MAX_HEADERS> bAdd{};  // 1: add a line; 0: set (replace) it
};

// Appends an entry (name already ending with ':', cut to 63 / 1023 characters). False,
// adding nothing, when the list holds 8 entries.
bool AppendHeader(HeaderList* list, std::string_view name, std::string_view value, bool add);

// " ignorecache": Last-Modified now and Expires a day ago, both set, in UTC.
void AddCacheHeaders(HeaderList* list);

// Name of the header side file of the request whose context record is at owner:
// TempDir + the separator + the address in upper-case hexadecimal (at least 8 digits) + "-" + the
// process id + ".TMP". Unique among all requests in progress of every process sharing
// TempDir.
void MakeHeaderFileName(const void* owner, char* out, size_t cap);

// Writes entries 1..iCount as keys cA..cH of "AddHeader" or "SetHeader".
void WriteHeaderSideFile(const HeaderList& list, const char* fileName);
