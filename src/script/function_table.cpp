#include "script/function_table.h"

#include <cstring>

#include "script/vblock.h"

int NoOperation(DataStack*, int, ScriptRun&) { return 1; }

int LookupFunction(FunctionList table, const char* name, OperatorEntry* entry) {
  const size_t length = std::strlen(name);
  if (length == 0 || length > NAME_SIZE) return 0;  // no entry has an empty name
  // Two bytes rule out nearly every entry before the name is compared: the first
  // character, and the end of the entry's name where the name ends.
  const char first = AsciiUpper(name[0]);
  for (size_t i = 1; i < table.size() && table[i].cName[0] != '\0'; ++i) {
    const std::array<char, 64>& stored = table[i].cName;
    if (AsciiUpper(stored[0]) != first) continue;
    if (length < stored.size() && stored[length] != '\0') continue;
    if (!StoredNameIs(stored, name, length)) continue;
    *entry = table[i];
    return int(i);
  }
  return 0;
}

size_t FunctionIndex::Bucket(char first, size_t length) {
  return (size_t(uint8_t(AsciiUpper(first))) + 7 * length) % BUCKETS;
}

FunctionIndex::FunctionIndex(FunctionList table, bool indexed) : table_(table) {
  size_t used = 1;
  while (used < table.size() && table[used].cName[0] != '\0') ++used;
  if (!indexed || used > MAX_ENTRIES) return;
  for (size_t i = used - 1; i >= 1; --i) {  // from the last, so every chain is in order
    length_[i] = uint8_t(strnlen(table[i].cName.data(), table[i].cName.size()));
    const size_t b = Bucket(table[i].cName[0], length_[i]);
    next_[i] = head_[b];
    head_[b] = uint16_t(i);
  }
  indexed_ = true;
}

int FunctionIndex::Lookup(const char* name, OperatorEntry* entry) const {
  return Lookup(name, std::strlen(name), entry);
}

int FunctionIndex::Lookup(const char* name, size_t length, OperatorEntry* entry) const {
  if (!indexed_) return LookupFunction(table_, name, entry);
  if (length == 0 || length > NAME_SIZE) return 0;
  for (size_t i = head_[Bucket(name[0], length)]; i != 0; i = next_[i]) {
    if (length_[i] != length || !StoredNameIs(table_[i].cName, name, length)) continue;
    *entry = table_[i];
    return int(i);
  }
  return 0;
}
