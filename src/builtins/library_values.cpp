#include "builtins/library_values.h"

#include "platform/text.h"
#include "script/vblock.h"

namespace library {

int ReturnInt(DataStack* stack, int argc, int32_t result, const ReportContext& where) {
  SetIntValue(&stack->Arg(argc, 1), result);
  return PopValues(stack, argc - 1, VT_INT, where);
}

int ReturnString(DataStack* stack, int argc, const char* text, const ReportContext& where) {
  SetStringValue(&stack->Arg(argc, 1), text);
  return PopValues(stack, argc - 1, VT_STRING, where);
}

int StoreInt(const Value& ptr, int32_t number, const ReportContext& where) {
  Value v{};
  v.iType = VT_INT;
  v.iValue = number;
  return StoreThroughPointer(ptr, v, where);
}

int StoreString(const Value& ptr, const char* text, const ReportContext& where) {
  Value v{};
  v.iType = VT_STRING;
  CopyText(v.cValue, text ? text : "");
  return StoreThroughPointer(ptr, v, where);
}

int CheckPointer(const Value& v, const char* message, const ReportContext& where) {
  return CheckValueType(v, VT_POINTER, message, where);
}

}  // namespace library
