#pragma once
// The filter's choice of the pages it expands.
#include <string_view>

// The tests of the URL map on the physical path: its extensions (page_rule.h, on the path
// as spelled, in its own case), then, on its upper-cased copy, the skipped directories and
// whether default or other pages are expanded. The server keeps the path in its own case
// (file systems here are case-sensitive).
bool IsPageToExpand(std::string_view path, std::string_view upper);
