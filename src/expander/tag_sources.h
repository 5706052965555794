#pragma once
// The sources that the tag resolver asks after the TagTable: the client's host name, user
// tags and random tags. Each writes into out (capacity cap, terminated).
#include <cstddef>
#include <string_view>

#include "expander/page_context.h"
#include "platform/registry.h"

// Reverse lookup of the client host field (changed in place): a field that is not a dotted
// address is kept; an invalid address (warning 103) or a failed lookup (warning 104)
// leaves a bracketed explanation. out gets the text to show.
void ResolveClientHost(PageContext* page, char* out, size_t cap);

// User tag key ("%NAME%") from [Tags] of the page, else the registry "Tags" key.
bool LookUpUserTag(const PageContext& page, std::string_view key, char* out, size_t cap);

// Random tag key: one of the alternatives cA..cZ of the page section named key, else of
// the values A..Z of the registry subkey named key, drawn anew on every call with the
// expansion's generator.
bool DrawRandomTag(PageContext* page, std::string_view key, char* out, size_t cap);

// A registry value as a text: multi-strings joined with each string ended by a line feed,
// then environment references expanded. False when the value is absent.
bool ReadRegistryText(RegistryKey key, const char* name, char* out, size_t cap);
