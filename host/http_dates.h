#pragma once
// Dates in the forms HTTP and the access log use, English names whatever the locale.
#include <ctime>
#include <string>

std::string HttpDate(std::time_t t);      // "Sun, 06 Nov 1994 08:49:37 GMT"
std::string CommonLogDate(std::time_t t);  // "06/Nov/1994:08:49:37 +0000" (local time)
