// The control tag: found, copied and blanked, then its option words applied. Option words
// are case-sensitive substrings with their leading space.
#include "expander/control_tag.h"

#include "core/settings.h"
#include "expander/header_list.h"

// The comment form "<!---Quivex" anywhere in the page wins over the short form "<!Quivex";
// both end in "Quivex", which is rare in a page's text, so one scan for it finds either:
// the first comment form, or else the first short form.
static size_t FindControlTag(std::string_view page) {
  constexpr std::string_view kName = "Quivex";
  size_t shortForm = std::string_view::npos;
  for (size_t at = page.find(kName); at != std::string_view::npos; at = page.find(kName, at + 1)) {
    if (at >= 5 && page.substr(at - 5, 5) == "<!---") return at - 5;
    if (shortForm == std::string_view::npos && at >= 2 && page.substr(at - 2, 2) == "<!")
      shortForm = at - 2;
  }
  return shortForm;
}

bool TakeControlTag(char* text, size_t length, ControlText& control) {
  const size_t start = FindControlTag(std::string_view(text, length));
  if (start == std::string_view::npos) return false;

  size_t n = 0;
  char* p = text + start;
  const char* end = text + length;
  while (n < CONTROL_TEXT_MAX && p < end && *p != '>') {
    control[n++] = *p;
    *p++ = ' ';
  }
  control[n] = '\0';
  if (p < end && *p == '>') *p = ' ';
  return true;
}

static bool Has(std::string_view control, std::string_view option) {
  return control.find(option) != std::string_view::npos;
}

// Filter mode: whether the page is expanded, and whether its commands run.
static bool ApplyFilterOptions(PageContext* page, bool found, std::string_view control) {
  if (!found) return g_Settings.ExpandByDefault != 0;  // execute stays true
  bool expand = g_Settings.ExpandByDefault ? !Has(control, " noexpand")
                                           : Has(control, " expand");
  if (!expand) return false;
  page->bExecute = g_Settings.ExecuteByDefault ? !Has(control, " noexecute")
                                               : Has(control, " execute");
  return true;
}

bool ApplyControlOptions(PageContext* page, bool found, std::string_view control) {
  if (page->bFilterMode) {
    if (!ApplyFilterOptions(page, found, control)) return false;
  } else {
    page->bExecute = true;
    if (Has(control, " noini")) page->bWriteConfig = false;
  }
  if (!found) return true;
  if (Has(control, " nolog")) page->bWriteLog = false;
  if (Has(control, " justcount")) page->bJustCount = true;
  if (Has(control, " noctags")) page->bUserTags = false;
  if (Has(control, " nortags")) page->bRandomTags = false;
  if (Has(control, " ignorecache")) AddCacheHeaders(&page->headers);
  return true;
}
