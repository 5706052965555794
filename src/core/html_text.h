#pragma once
// Text written into HTML as text: the five characters that can end a text or an attribute
// value, or start markup or an entity, as entities. One rule for every page the system
// makes (error and diagnostic pages, the development panel) and for ENCODEHTML.
#include <string>
#include <string_view>

// The entity that stands for c ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;"), or null when c
// is written as it is.
const char* HtmlEntityFor(char c);

// Appends text to out with those characters as their entities.
void AppendHtmlEscaped(std::string* out, std::string_view text);
