// User tags: the page's [Tags] section, then the registry "Tags" key.
#include <cstring>

#include "core/settings.h"
#include "expander/tag_sources.h"
#include "platform/env.h"
#include "platform/text.h"

bool ReadRegistryText(RegistryKey key, const char* name, char* out, size_t cap) {
  if (!key || cap == 0) return false;
  char data[TAG_VALUE_SIZE + 2] = {};
  uint32_t type = REG_NONE;
  uint32_t size = TAG_VALUE_SIZE;
  if (!RegistryQueryValue(key, name, &type, data, &size)) return false;
  if (size > TAG_VALUE_SIZE) size = TAG_VALUE_SIZE;
  data[size] = '\0';
  if (type == REG_MULTI_SZ) {
    // "a\0b\0\0" becomes "a\nb\n".
    size_t end = size;
    while (end > 0 && data[end - 1] == '\0') --end;
    for (size_t i = 0; i < end; ++i)
      if (data[i] == '\0') data[i] = '\n';
    if (end > 0 && end < TAG_VALUE_SIZE) data[end++] = '\n';
    data[end] = '\0';
  }
  ExpandEnvironmentRefs(data, out, cap < TAG_VALUE_SIZE ? cap : TAG_VALUE_SIZE);
  return true;
}

// A page key whose value equals the key itself counts as undefined, so that the registry
// and the random tags are tried next; an empty value defines the empty text.
bool LookUpUserTag(const PageContext& page, std::string_view key, char* out, size_t cap) {
  char name[TAG_NAME_SIZE];
  CopyText(name, key);
  char value[TAG_VALUE_SIZE];
  page.config.ReadString("Tags", name, name, value, sizeof value);
  if (std::strcmp(value, name) != 0) {
    CopyText(out, cap, value);
    return true;
  }
  return ReadRegistryText(g_Settings.hTagsKey, name, out, cap);
}
