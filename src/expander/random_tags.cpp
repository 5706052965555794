// Random tags: alternatives cA..cZ of the page section named by the tag's key, else the
// values A..Z of the product key's subkey of that name. Each occurrence draws anew.
#include <cstring>

#include "core/settings.h"
#include "expander/tag_sources.h"
#include "platform/text.h"

namespace {

constexpr int kLetters = 26;

// The position (0-based letter) of alternative number pick among the letters set in mask.
int LetterOfAlternative(uint32_t mask, int pick) {
  for (int letter = 0; letter < kLetters; ++letter)
    if ((mask >> letter & 1u) && pick-- == 0) return letter;
  return -1;
}

bool PageAlternative(const IniSnapshot& ini, const char* section, int letter, char* out,
                     size_t cap) {
  char key[3] = {'c', char('A' + letter), '\0'};
  ini.ReadString(section, key, key, out, cap);
  return std::strcmp(out, key) != 0;
}

bool DrawFromPage(PageContext* page, const char* section, char* out, size_t cap) {
  uint32_t mask = 0;
  int count = 0;
  char value[TAG_VALUE_SIZE];
  for (int letter = 0; letter < kLetters; ++letter)
    if (PageAlternative(page->config, section, letter, value, sizeof value)) {
      mask |= 1u << letter;
      ++count;
    }
  if (count == 0) return false;
  int letter = LetterOfAlternative(mask, page->random.Next() % count);
  PageAlternative(page->config, section, letter, out, cap);
  return true;
}

bool DrawFromRegistry(RandomGenerator* random, const char* subKey, char* out, size_t cap) {
  if (!g_Settings.hProductKey) return false;
  RegistryKey key = nullptr;
  if (!RegistryOpenKey(g_Settings.hProductKey, subKey, false, &key) || !key) return false;
  uint32_t mask = 0;
  int count = 0;
  char value[TAG_VALUE_SIZE];
  for (int letter = 0; letter < kLetters; ++letter) {
    char name[2] = {char('A' + letter), '\0'};
    if (ReadRegistryText(key, name, value, sizeof value)) {
      mask |= 1u << letter;
      ++count;
    }
  }
  bool found = false;
  if (count > 0) {
    char name[2] = {char('A' + LetterOfAlternative(mask, random->Next() % count)), '\0'};
    found = ReadRegistryText(key, name, out, cap);
  }
  RegistryCloseKey(key);
  return found;
}

}  // namespace

bool DrawRandomTag(PageContext* page, std::string_view key, char* out, size_t cap) {
  char section[TAG_NAME_SIZE];
  CopyText(section, key);
  return DrawFromPage(page, section, out, cap) ||
         DrawFromRegistry(&page->random, section, out, cap);
}
