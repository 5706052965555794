#pragma once
// The filter's choice of the pages it expands.
#include <string_view>

// The tests of the URL map on the upper-cased physical path: its extension is expandable
// and its inner extension not unexpandable, it lies in no skipped directory, and default
// or other pages are expanded. The server keeps the path in its own case (file systems
// here are case-sensitive).
bool IsPageToExpand(std::string_view upper);
