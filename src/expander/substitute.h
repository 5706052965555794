#pragma once
// The substitution loop: one forward pass over the page text that copies it into the
// output buffer with every tag replaced.
#include <string_view>

#include "expander/page_context.h"

// Empty delimiters become "%", so the loop always moves forward; the lengths are made to
// match the texts.
void NormalizeTagDelimiters(PageContext* page);

// Copies text (the page up to its first NUL) into the output buffer, resolving each tag:
// 0 to 31 characters between the delimiters in use.
void SubstituteTags(PageContext* page, std::string_view text);
