/*
 * Stores the tags of one expansion as an append-only array and turns fetched text into values that
 * can stand in a page. AddTag copies a value unescaped, while AddClientTag escapes it by a rule
 * that depends on whether the client supplied it. AddServerVariableTag records only what to fetch;
 * TagValue does the fetch and the same escaping on the first read. The page's command delimiters
 * must be set before client text is stored, because the escaping compares against them.
 */
#include "expander/tag_table.h"

#include "expander/expansion_steps.h"
#include "platform/text.h"

TagEntry* AddTag(TagTable* table, std::string_view name, std::string_view value) {
  if (table->iCount >= MAX_TAGS) return nullptr;
  TagEntry& entry = table->entries[table->iCount++];
  CopyText(entry.name, name);
  CopyText(entry.value, value);
  // The table is not zero-filled, so a leftover pointer here would make TagValue fetch over the
  // value just stored.
  entry.pendingVariable = nullptr;
  return &entry;
}

const TagEntry* FindTag(const TagTable& table, std::string_view key) {
  // Searching backwards lets a later entry hide an earlier one of the same name.
  for (int i = table.iCount - 1; i >= 0; --i)
    if (ViewOf(table.entries[i].name) == key) return &table.entries[i];
  return nullptr;
}

TagEntry* FindTag(TagTable* table, std::string_view key) {
  return const_cast<TagEntry*>(FindTag(*static_cast<const TagTable*>(table), key));
}

namespace {

bool NeedsReference(char c, const PageContext& page) {
  if (c == '<' || c == '>' || c == '"' || c == '\'') return true;
  // An empty delimiter starts with NUL; the first test keeps a NUL in the value from matching it.
  return c != '\0' && (c == page.cCmdStart[0] || c == page.cCmdEnd[0]);
}

// value into out with the characters that escape() names written as references.
template <typename Escape>
size_t CopyWithReferences(char* out, size_t cap, std::string_view value, Escape escape) {
  if (cap == 0) return 0;
  size_t used = 0;
  for (char c : value) {
    if (!escape(c)) {
      if (used + 1 >= cap) break;
      out[used++] = c;
      continue;
    }
    // "&#" and the character's code in decimal, then ";" (as "&#%d;" writes it).
    char reference[8] = {'&', '#'};
    size_t n = 2;
    // Without the cast, a byte above 127 would turn into a huge code where char is signed.
    const unsigned code = static_cast<unsigned char>(c);
    if (code >= 100) reference[n++] = char('0' + code / 100);
    if (code >= 10) reference[n++] = char('0' + code / 10 % 10);
    reference[n++] = char('0' + code % 10);
    reference[n++] = ';';
    // Leaves room for the terminator and never splits a reference: "&#60;" needs 5 characters, so
    // with cap 8 it fits after 2 used but not after 3.
    if (used + n >= cap) break;
    std::memcpy(out + used, reference, n);
    used += n;
  }
  out[used] = '\0';
  return used;
}

}  // namespace

size_t CopyClientText(char* out, size_t cap, std::string_view value, const PageContext& page) {
  return CopyWithReferences(out, cap, value, [&page](char c) { return NeedsReference(c, page); });
}

size_t CopyPlaceholderText(char* out, size_t cap, std::string_view value) {
  return CopyWithReferences(out, cap, value, [](char c) { return c == '<' || c == '>'; });
}

TagEntry* AddClientTag(PageContext* page, std::string_view name, std::string_view value,
                       bool supplied) {
  // The value is escaped straight into the entry, since AddTag could cut an already escaped text
  // in the middle of a reference.
  TagEntry* entry = AddTag(&page->tags, name, "");
  if (!entry) return nullptr;
  if (supplied)
    CopyClientText(entry->value.data(), entry->value.size(), value, *page);
  else
    CopyPlaceholderText(entry->value.data(), entry->value.size(), value);
  return entry;
}

TagEntry* AddServerVariableTag(PageContext* page, std::string_view name, const char* variable,
                               const char* def) {
  TagEntry* entry = AddTag(&page->tags, name, "");
  if (!entry) return nullptr;
  // Only the pointers are kept, so both texts must outlive the entry.
  entry->pendingVariable = variable;
  entry->pendingDefault = def;
  return entry;
}

std::string_view TagValue(const PageContext& page, TagEntry* entry) {
  if (entry->pendingVariable) {
    char value[TAG_VALUE_SIZE];
    bool supplied = FetchServerValue(page, entry->pendingVariable, entry->pendingDefault, value,
                                     sizeof value);
    if (supplied)
      CopyClientText(entry->value.data(), entry->value.size(), value, page);
    else
      CopyPlaceholderText(entry->value.data(), entry->value.size(), value);
    // Marks the value as final, so later uses of the tag read the stored text without another
    // fetch.
    entry->pendingVariable = nullptr;
  }
  return ViewOf(entry->value);
}

bool FetchServerValue(const PageContext& page, const char* variable, const char* def,
                      char* out, size_t cap) {
  // Stored first, so that a false return leaves the default in out.
  CopyText(out, cap, def);
  char buffer[TAG_VALUE_SIZE];
  DWORD size = sizeof buffer;
  BOOL supplied = 0;
  if (page.pECB) {
    if (page.pECB->GetServerVariable)
      supplied = page.pECB->GetServerVariable(page.pECB->ConnID, variable, buffer, &size);
  } else if (page.pfc && page.pfc->GetServerVariable) {
    supplied = page.pfc->GetServerVariable(page.pfc, variable, buffer, &size);
  }
  if (!supplied || size > sizeof buffer) return false;
  // The value ends at its terminator (size counts it) or at the reported size.
  size_t length = size ? strnlen(buffer, size) : 0;
  CopyText(out, cap, std::string_view(buffer, length));
  return true;
}

void FetchServerVariable(const PageContext& page, const char* variable, const char* def,
                         char* out, size_t cap) {
  FetchServerValue(page, variable, def, out, cap);
}
