#pragma once
// Result and store helpers shared by the handlers of the file, INI, date and web
// functions. A handler with N arguments writes its result into argument 1's place and
// pops the other N-1 (the one-argument handlers thus change the top in place).
#include <cstdint>

#include "script/script_run.h"
#include "script/value.h"

namespace library {

int ReturnInt(DataStack* stack, int argc, int32_t result, ScriptRun& run);
// text may lie inside any of the arguments; it is cut to 1023 characters.
int ReturnString(DataStack* stack, int argc, const char* text, ScriptRun& run);

// Stores a typed value through the pointer Value ptr (a script's &variable). 0 when the
// pointer no longer resolves; nothing is stored then.
int StoreInt(const Value& ptr, int32_t number, ScriptRun& run);
int StoreString(const Value& ptr, const char* text, ScriptRun& run);

// Reports error 255 with message unless v is a pointer to a variable.
int CheckPointer(const Value& v, const char* message, ScriptRun& run);

}  // namespace library
