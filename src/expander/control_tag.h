#pragma once
// The control tag near the top of a page ("<!---Quivex ...>" or "<!Quivex ...>") and the
// options it switches.
#include <array>
#include <cstddef>
#include <string_view>

#include "expander/page_context.h"

constexpr size_t CONTROL_TEXT_MAX = 256;  // characters of the tag that are examined
using ControlText = std::array<char, CONTROL_TEXT_MAX + 1>;

// Finds the first "<!---Quivex" in text (else the first "<!Quivex"), copies it from its
// '<' up to the first '>' (at most 256 characters) into control, and blanks the copied
// characters in text, and the '>' where the copy stopped at one. False when the page has
// no control tag.
bool TakeControlTag(char* text, size_t length, ControlText& control);

// Sets the option flags of page from the control tag (found or not). False when the page
// is not to be expanded at all (filter mode only).
bool ApplyControlOptions(PageContext* page, bool found, std::string_view control);
