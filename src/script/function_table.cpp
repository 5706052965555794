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
