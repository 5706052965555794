#include "script/function_table.h"

#include <cstring>

#include "platform/text.h"

int NoOperation(DataStack*, int, ScriptRun&) { return 1; }

namespace {

// Whether an entry's name (at most 64 characters, NUL-terminated when shorter) is the
// name of `length` characters, without regard to case. Read character by character: most
// entries differ in their first one, so a lookup touches a byte or two of each.
bool EntryNameIs(const std::array<char, 64>& entry, const char* name, size_t length) {
  if (length > entry.size()) return false;
  for (size_t i = 0; i < length; ++i)
    if (AsciiUpper(entry[i]) != AsciiUpper(name[i]) || entry[i] == '\0') return false;
  return length == entry.size() || entry[length] == '\0';
}

}  // namespace

int LookupFunction(FunctionList table, const char* name, OperatorEntry* entry) {
  const size_t length = std::strlen(name);
  for (size_t i = 1; i < table.size() && table[i].cName[0] != '\0'; ++i) {
    if (!EntryNameIs(table[i].cName, name, length)) continue;
    *entry = table[i];
    return int(i);
  }
  return 0;
}
