#pragma once
// Checks of a page's markup and expansion: the control tag's option words, the tags, and
// command delimiters inside <style> and <script> elements.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expander/page_context.h"
#include "lint/findings.h"

// The control tag found at offset `at` (its text as the expander copies it): option words
// that no option has, and options that do nothing for this page (served by the filter,
// with the settings loaded; expanded tells whether the page is expanded at all).
void CheckControlOptions(std::string_view control, size_t at, bool expanded, Findings* findings);

// A tag that nothing resolves (warning 106), or tag-like text too long for a tag (L103):
// the tag as written is the page's text at offset, length bytes with its delimiters.
struct TagNote {
  uint32_t offset;
  uint32_t length;
  bool tooLong;
};

// Reads text (the page with its control tag blanked) the way the substitution loop does,
// noting the tags that nothing resolves and tag-like text too long for a tag. Every
// resolved tag is replaced in text by a stand-in of the same length (an operand, its line
// breaks kept), so that the script reads an operand where a run reads a value. The notes
// are reported by ReportTags once the elements of the page are known.
void CheckTags(PageContext* page, std::string* text, std::vector<TagNote>* notes);
void ReportTags(const std::vector<TagNote>& notes, std::string_view original,
                Findings* findings);

// Command delimiters inside <style> and <script> elements of a page that executes.
void CheckElements(std::string_view text, std::string_view commandStart, bool hasControlTag,
                   Findings* findings);
