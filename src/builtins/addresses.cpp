// ADDR2S and S2ADDR: IPv4 addresses as dotted text and as integers, under a mask.
#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "platform/net.h"
#include "platform/text.h"

namespace {

// Argument 2 of both functions: an integer is the mask, a string is parsed as an address;
// any other type keeps every bit, with a warning. Never fails the call.
uint32_t ReadAddressMask(const Value& mask, ScriptRun& run) {
  if (mask.iType == VT_INT) return uint32_t(mask.iValue);
  if (mask.iType == VT_STRING) return InetAddr(mask.cValue.data());
  ReportMessage(MSG_WARNING, 158,
                "Address mask must be int or string. Defaulted to 255.255.255.255", nullptr,
                run.where);
  return INADDR_NONE_VALUE;
}

}  // namespace

QUIVEX_BUILTIN(ADDR2S) {
  Value& address = stack->Arg(argc, 1);
  if (!CheckValueType(address, VT_INT, "ADDR2S arg 1 must be integer", run.where)) return 0;
  uint32_t masked = uint32_t(address.iValue) & ReadAddressMask(stack->Arg(argc, 2), run);
  char text[32];
  if (!InetNtoa(masked, text, sizeof text)) CopyText(text, "0.0.0.0");
  return library::ReturnString(stack, argc, text, run);
}

QUIVEX_BUILTIN(S2ADDR) {
  Value& text = stack->Arg(argc, 1);
  if (!CheckValueType(text, VT_STRING, "S2ADDR arg 1 must be string", run.where)) return 0;
  uint32_t mask = ReadAddressMask(stack->Arg(argc, 2), run);
  uint32_t address = InetAddr(text.cValue.data()) & mask;
  return library::ReturnInt(stack, argc, int32_t(address), run);
}
