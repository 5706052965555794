/*
 * Finds a function's table entry by name, ignoring case, and supplies the handler that empty
 * entries use.
 */
#include "script/function_table.h"

#include "platform/text.h"

int NoOperation(DataStack*, int, ScriptRun&) { return 1; }

int LookupFunction(FunctionList table, const char* name, OperatorEntry* entry) {
  // Starts at 1 because a result of 0 means not found.
  for (size_t i = 1; i < table.size() && table[i].cName[0] != '\0'; ++i) {
    if (!AsciiEqualNoCase(ViewOf(table[i].cName), name)) continue;
    *entry = table[i];
    return int(i);
  }
  return 0;
}
