#include "expander/expansion_failure.h"

#include <cstring>
#include <string>

#include "expander/control_tag.h"
#include "expander/expansion_steps.h"
#include "expander/failure_page.h"
#include "expander/page_load.h"
#include "expander/substitute.h"

bool HasSomethingToExpand(std::string_view text, std::string_view tagStart,
                          std::string_view tagEnd, std::string_view cmdStart, bool execute) {
  constexpr auto npos = std::string_view::npos;
  if (execute && !cmdStart.empty() && text.find(cmdStart) != npos) return true;
  if (tagStart.empty() || tagEnd.empty()) return false;
  // As the substitution loop reads it: a too long "tag" is text, and its end delimiter
  // may start the next one.
  for (size_t at = text.find(tagStart); at != npos; at = text.find(tagStart, at)) {
    const size_t name = at + tagStart.size();
    const size_t end = text.find(tagEnd, name);
    if (end == npos) return false;
    if (end - name <= size_t(MAX_TAG_NAME)) return true;
    at = end;
  }
  return false;
}

namespace {

// Whether the page, whose text is given, would be expanded with anything in it. The
// control tag is taken (and its options applied) here when the expansion failed before.
bool PageNeedsExpansion(PageContext* page, char* text, size_t length, bool controlApplied) {
  if (!controlApplied) {
    ControlText control{};
    const bool found = TakeControlTag(text, length, control);
    if (!ApplyControlOptions(page, found, control.data())) return false;  // sent as it is
  }
  if (page->iTagStartLen == 0) {  // the page configuration was not read yet
    ReadPageConfiguration(page);
    NormalizeTagDelimiters(page);
  }
  return HasSomethingToExpand(
      {text, length}, {page->cTagStart.data(), size_t(page->iTagStartLen)},
      {page->cTagEnd.data(), size_t(page->iTagEndLen)},
      {page->cCmdStart.data(), size_t(page->iCmdStartLen)}, page->bExecute);
}

bool NeedsErrorPage(PageContext* page, int id) {
  if (page->pPageText)
    return PageNeedsExpansion(page, page->pPageText, std::strlen(page->pPageText),
                              page->bControlApplied);
  // The text is gone (the script ran) or was never read. A page that could not be opened
  // for writing (203) or failed its read (206) is read again, read only, to be looked at;
  // one too large (204) or too large for memory (205) cannot be.
  std::string text;
  if (page->bControlApplied || (id != 203 && id != 206) ||
      !ReadPageReadOnly(page->pPagePath, &text))
    return true;
  return PageNeedsExpansion(page, text.data(), text.size(), false);
}

}  // namespace

void FailExpansion(PageContext* page, int id) {
  if (page->pfc->pFilterContext) return;  // a result (or an error page) was handed over
  bool needed = true;
  try {
    needed = NeedsErrorPage(page, id);
  } catch (...) {
    // Out of memory while looking: the error page, which needs none.
  }
  if (needed) page->pfc->pFilterContext = const_cast<char*>(FailurePageText(id));
}
