// SCAFFOLD: placeholders so that every branch links while the tags, page configuration,
// counters and access log are built (tags.cpp, page_config.cpp, counter.cpp,
// access_log.cpp); then this file is deleted.
#include "expander/expansion_steps.h"
#include "platform/text.h"

void AddFixedTags(PageContext*) {}
void ReadPageConfiguration(PageContext* page) {
  page->cTagStart = {'%'};
  page->cTagEnd = {'%'};
  page->iTagStartLen = page->iTagEndLen = 1;
}
void DecideCountFlag(PageContext*) {}
void DetermineLogStartDate(PageContext*) {}
void LoadDigitImages(PageContext*) {}
void AddCounterTags(PageContext*) {}
void AddRemoteHostTag(PageContext*) {}
void AddRequestTags(PageContext*) {}
size_t ResolveTag(PageContext* page, std::string_view name, char* out, size_t cap) {
  out[0] = '\0';
  AppendText(out, cap, ViewOf(page->cTagStart));
  AppendText(out, cap, name);
  return AppendText(out, cap, ViewOf(page->cTagEnd));
}
void RecordVisit(PageContext*) {}
void FinishAccessLog(PageContext*) {}
void FetchServerVariable(const PageContext&, const char*, const char* def, char* out, size_t cap) {
  CopyText(out, cap, def);
}
