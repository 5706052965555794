#pragma once
// Dates in the forms HTTP and the access log use, English names whatever the locale.
#include <ctime>
#include <string>
#include <string_view>

std::string HttpDate(std::time_t t);      // "Sun, 06 Nov 1994 08:49:37 GMT"

constexpr size_t HTTP_DATE_CAPACITY = 40;
// HttpDate into out (terminated); its length.
size_t FormatHttpDate(std::time_t t, char (&out)[HTTP_DATE_CAPACITY]);
// HttpDate(std::time(nullptr)), formatted once per second and thread.
std::string_view HttpDateNow();
std::string CommonLogDate(std::time_t t);  // "06/Nov/1994:08:49:37 +0000" (local time)
