#pragma once
// Matching a name against a pattern of '*' (any run of characters) and '?' (any one
// character), compared byte for byte as the file system compares names. A pattern that
// ends in ".*" also matches a name without that dot ("*.*" matches every name, "a.*"
// matches "a"), as scripts written for other systems expect. Internal to the platform layer.
#include <string_view>

bool WildcardMatch(std::string_view pattern, std::string_view name);
