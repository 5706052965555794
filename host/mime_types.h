#pragma once
// Content-Type of a file by its extension.
#include <string_view>

std::string_view ContentTypeOf(std::string_view path);
