/*
 * Writes handler results into argument 1's place and stores typed values through script pointers.
 * A handler must do its stores before it returns a result, since the result overwrites argument 1,
 * which may itself be one of those pointers.
 */
#include "builtins/library_values.h"

#include "platform/text.h"
#include "script/vblock.h"

namespace library {

int ReturnInt(DataStack* stack, int argc, int32_t result, ScriptRun& run) {
  // Set before the pop, while argc still locates argument 1.
  SetIntValue(&stack->Arg(argc, 1), result);
  return PopValues(stack, argc - 1, VT_INT, run.where);
}

int ReturnString(DataStack* stack, int argc, const char* text, ScriptRun& run) {
  SetStringValue(&stack->Arg(argc, 1), text);
  return PopValues(stack, argc - 1, VT_STRING, run.where);
}

int StoreInt(const Value& ptr, int32_t number, ScriptRun& run) {
  Value v{};
  v.iType = VT_INT;
  v.iValue = number;
  return StoreThroughPointer(ptr, v, run.resources);
}

int StoreString(const Value& ptr, const char* text, ScriptRun& run) {
  Value v{};
  v.iType = VT_STRING;
  // A null text is stored as an empty string.
  CopyText(v.cValue, text ? text : "");
  return StoreThroughPointer(ptr, v, run.resources);
}

int CheckPointer(const Value& v, const char* message, ScriptRun& run) {
  return CheckValueType(v, VT_POINTER, message, run.where);
}

}  // namespace library
