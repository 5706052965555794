#include "script/function_table.h"

#include <cstring>

#include "script/vblock.h"

int NoOperation(DataStack*, int, ScriptRun&) { return 1; }

int LookupFunction(FunctionList table, const char* name, OperatorEntry* entry) {
  const size_t length = std::strlen(name);
  for (size_t i = 1; i < table.size() && table[i].cName[0] != '\0'; ++i) {
    if (!StoredNameIs(table[i].cName, name, length)) continue;
    *entry = table[i];
    return int(i);
  }
  return 0;
}
