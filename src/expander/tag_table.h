#pragma once
// Operations on the TagTable of one expansion, and the client-text rule of its values.
#include <cstddef>
#include <string_view>

#include "expander/page_context.h"

// Appends an entry name=value (both cut to their capacities). Null when the table already
// holds MAX_TAGS entries; otherwise the new entry.
TagEntry* AddTag(TagTable* table, std::string_view name, std::string_view value);

// The entry named key ("%NAME%"), searched from the last entry back; null when absent.
// Its value may still be pending (see AddServerVariableTag): read it through TagValue.
const TagEntry* FindTag(const TagTable& table, std::string_view key);
TagEntry* FindTag(TagTable* table, std::string_view key);

// The entry's value; a pending server variable is fetched and stored first, so that the
// value is exactly what an immediate fetch when the entry was added would have stored.
std::string_view TagValue(const PageContext& page, TagEntry* entry);

// Client data is data: copies value into out (capacity cap, terminated) with the
// characters < > " ' and the first characters of the page's command delimiters written as
// numeric character references ("&#60;"), so that a visitor's text can add neither markup
// nor command blocks to the page. Cut before a reference that does not fit. Returns the
// length written.
size_t CopyClientText(char* out, size_t cap, std::string_view value, const PageContext& page);

// The module's own texts that stand in for missing values ("<Unknown host>", ...): copied
// into out (capacity cap, terminated) with < and > written as the numeric character
// references that client text gets, so that a browser shows them instead of taking them
// for markup. Returns the length written.
size_t CopyPlaceholderText(char* out, size_t cap, std::string_view value);

// Adds the entry name with a value the client supplied (escaped as above) or, when
// supplied is false, the module's own default text (as a placeholder text above).
TagEntry* AddClientTag(PageContext* page, std::string_view name, std::string_view value,
                       bool supplied);

// Adds the entry name for the server variable `variable`: the value the server supplies,
// escaped as client text, or def (as a placeholder text) when it supplies none. The fetch is left until TagValue
// first reads the entry (server variables do not change during a request, and the
// escaping depends only on the page's command delimiters, fixed before any tag is added).
TagEntry* AddServerVariableTag(PageContext* page, std::string_view name, const char* variable,
                               const char* def);

// The server-variable fetch with its outcome: true when the server supplied the variable
// (out then holds its value), false when out holds def.
bool FetchServerValue(const PageContext& page, const char* variable, const char* def,
                      char* out, size_t cap);
