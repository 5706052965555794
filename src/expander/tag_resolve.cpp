// The replacement of one tag of the substitution loop: the TagTable, then on-demand
// server variables, the client's host name, user tags and random tags; an unknown tag
// stays as it was written and is reported.
#include "expander/expansion_steps.h"
#include "expander/tag_sources.h"
#include "expander/tag_table.h"
#include "platform/text.h"

namespace {

size_t Give(std::string_view value, char* out, size_t cap) { return CopyText(out, cap, value); }

// A tag whose KEY begins with "%HTTP_" (any case): the server is asked for the variable
// named exactly as the page wrote it.
size_t FetchOnDemand(PageContext* page, std::string_view name, std::string_view key, char* out,
                     size_t cap) {
  char variable[MAX_TAG_NAME + 1];
  CopyText(variable, name);
  char value[TAG_VALUE_SIZE];
  bool supplied = FetchServerValue(*page, variable, " ", value, sizeof value);
  if (TagEntry* entry = AddClientTag(page, key, value, supplied)) return Give(ViewOf(entry->value), out, cap);
  // Table full: the replacement is still given, just not remembered.
  if (!supplied) return Give(value, out, cap);
  return CopyClientText(out, cap, value, *page);
}

size_t GiveClientHost(PageContext* page, std::string_view key, char* out, size_t cap) {
  char value[TAG_VALUE_SIZE];
  ResolveClientHost(page, value, sizeof value);
  AddTag(&page->tags, key, value);
  return Give(value, out, cap);
}

size_t ReportUnknown(const PageContext& page, std::string_view name, char* out, size_t cap) {
  char tag[16 + MAX_TAG_NAME + 16 + 1];
  CopyText(tag, ViewOf(page.cTagStart));
  AppendText(tag, sizeof tag, name);
  AppendText(tag, sizeof tag, ViewOf(page.cTagEnd));
  ReportMessage(MSG_WARNING, 106, "Tag %s is unknown", tag, page.Where());
  return Give(tag, out, cap);
}

}  // namespace

size_t ResolveTag(PageContext* page, std::string_view name, char* out, size_t cap) {
  if (cap == 0) return 0;
  if (name.size() > MAX_TAG_NAME) name = name.substr(0, MAX_TAG_NAME);
  char keyText[TAG_NAME_SIZE];
  CopyText(keyText, "%");
  AppendText(keyText, sizeof keyText, name);
  AppendText(keyText, sizeof keyText, "%");
  std::string_view key(keyText);

  if (TagEntry* entry = FindTag(&page->tags, key)) return Give(TagValue(*page, entry), out, cap);
  if (AsciiStartsWithNoCase(key, "%HTTP_")) return FetchOnDemand(page, name, key, out, cap);
  if (key == "%CurrentClientHost%") return GiveClientHost(page, key, out, cap);

  char value[TAG_VALUE_SIZE];
  if (page->bUserTags && page->tags.iCount < MAX_TAGS &&
      LookUpUserTag(*page, key, value, sizeof value)) {
    AddTag(&page->tags, key, value);
    return Give(value, out, cap);
  }
  if (page->bRandomTags && DrawRandomTag(page, key, value, sizeof value)) return Give(value, out, cap);
  return ReportUnknown(*page, name, out, cap);
}
