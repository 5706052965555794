// READINIORREG and WRITEINIORREG: one setting in an INI file (string target) or in the
// registry (integer target: root |n| mod 3). Keys of the registry are only ever opened,
// never created, so a script can add values to existing keys but not new keys.
#include <cstring>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "script/vblock.h"
#include "server/ini_refusal.h"

namespace {

constexpr uint32_t kRegistryDataSize = VALUE_TEXT_SIZE;  // terminator included

RegistryKey RootOf(int32_t target) {
  uint32_t magnitude = target < 0 ? 0u - uint32_t(target) : uint32_t(target);
  switch (magnitude % 3) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_USER;
    default: return HKEY_LOCAL_MACHINE;
  }
}

// A section, key or value name that stays one name on one line of the file.
bool IsSingleLineName(const char* name) { return std::strpbrk(name, "\r\n") == nullptr; }

int ReadFromIni(DataStack* stack, int argc, const ReportContext& where) {
  Value& fallback = stack->Arg(argc, 4);
  if (!CheckValueType(fallback, VT_STRING,
                      "READINIORREG() arg 4 should be string when reading from .INI file", where))
    return 0;
  char text[VALUE_TEXT_SIZE];
  const char* file = stack->Arg(argc, 1).cValue.data();
  IniReadString(stack->Arg(argc, 2).cValue.data(), stack->Arg(argc, 3).cValue.data(),
                fallback.cValue.data(), text, sizeof text, file);
  ReportIniRefusal(LastIniRefusal(), file, where);  // a refused file reads as a missing one
  library::StoreString(stack->Arg(argc, 5), text, where);
  return library::ReturnInt(stack, argc, int32_t(std::strlen(text)), where);
}

// The value read into *out: an integer for REG_DWORD, the data up to its first NUL for
// any other type. False when the key or the value cannot be read.
bool QueryRegistryValue(int32_t target, const char* place, const char* name, Value* out) {
  RegistryKey key = nullptr;
  if (!RegistryOpenKey(RootOf(target), place, false, &key)) return false;
  char data[kRegistryDataSize + 1] = {};
  uint32_t type = REG_NONE;
  uint32_t size = kRegistryDataSize;
  bool ok = RegistryQueryValue(key, name, &type, data, &size);
  RegistryCloseKey(key);
  if (!ok) return false;
  if (type == REG_DWORD && size >= 4) {
    uint32_t number = uint8_t(data[0]) | uint32_t(uint8_t(data[1])) << 8 |
                      uint32_t(uint8_t(data[2])) << 16 | uint32_t(uint8_t(data[3])) << 24;
    out->iType = VT_INT;
    out->iValue = int32_t(number);
  } else {
    out->iType = VT_STRING;
    CopyText(out->cValue, std::string_view(data, strnlen(data, VALUE_TEXT_SIZE - 1)));
  }
  return true;
}

int ReadFromRegistry(DataStack* stack, int argc, const ReportContext& where) {
  Value read{};
  bool found = QueryRegistryValue(stack->Arg(argc, 1).iValue, stack->Arg(argc, 2).cValue.data(),
                                  stack->Arg(argc, 3).cValue.data(), &read);
  // Not found: the variable gets a copy of the default, whatever its type.
  StoreThroughPointer(stack->Arg(argc, 5), found ? read : stack->Arg(argc, 4), where);
  return library::ReturnInt(stack, argc, found ? 1 : 0, where);
}

// The text an INI file receives for value (integer, real or string).
void ValueText(const Value& value, char* out, size_t cap) {
  if (value.iType == VT_INT)
    FormatText(out, cap, "%d", value.iValue);
  else if (value.iType == VT_REAL)
    FormatText(out, cap, "%20g", value.dValue);
  else
    CopyText(out, cap, value.cValue.data());
}

int WriteToRegistry(int32_t target, const char* place, const char* name, const Value& value,
                    const ReportContext& where) {
  RegistryKey key = nullptr;
  if (!RegistryOpenKey(RootOf(target), place, true, &key)) {
    ReportMessage(MSG_ERROR, 286, "WRITEINIORREG() failed on '%s' key", place, where);
    return -1;
  }
  bool ok;
  if (value.iType == VT_INT) {
    ok = RegistrySetNumber(key, name, uint32_t(value.iValue));
  } else {
    char text[VALUE_TEXT_SIZE];
    ValueText(value, text, sizeof text);
    ok = RegistrySetString(key, name, text);
  }
  RegistryCloseKey(key);
  return ok ? 1 : 0;
}

}  // namespace

QUIVEX_BUILTIN(READINIORREG) {
  if (!CheckValueType(stack->Arg(argc, 2), VT_STRING, "READINIORREG() arg 2 must be string", where))
    return 0;
  if (!CheckValueType(stack->Arg(argc, 3), VT_STRING, "READINIORREG() arg 3 must be string", where))
    return 0;
  if (!library::CheckPointer(stack->Arg(argc, 5), "READINIORREG() arg 5 must point to a variable",
                             where))
    return 0;
  int32_t targetType = stack->Arg(argc, 1).iType;
  if (targetType == VT_STRING) return ReadFromIni(stack, argc, where);
  if (targetType == VT_INT) return ReadFromRegistry(stack, argc, where);
  ReportMessage(MSG_ERROR, 284, "%s", "READINIORREG() arg 1 should be string or integer", where);
  return 0;
}

QUIVEX_BUILTIN(WRITEINIORREG) {
  Value& target = stack->Arg(argc, 1);
  const Value& place = stack->Arg(argc, 2);
  const Value& name = stack->Arg(argc, 3);
  const Value& value = stack->Arg(argc, 4);
  if (!CheckValueType(place, VT_STRING, "WRITEINIORREG() arg 2 must be string", where)) return 0;
  if (!CheckValueType(name, VT_STRING, "WRITEINIORREG() arg 3 must be string", where)) return 0;
  if (value.iType != VT_INT && value.iType != VT_REAL && value.iType != VT_STRING) {
    ReportMessage(MSG_ERROR, 285, "%s", "WRITEINIORREG() arg 4 should be string or numeric", where);
    return 0;
  }
  if (target.iType != VT_STRING && target.iType != VT_INT) {
    ReportMessage(MSG_ERROR, 284, "%s", "WRITEINIORREG() arg 1 should be string or integer", where);
    return 0;
  }
  // A name holding a line break could add keys or sections: such a write fails.
  if (!IsSingleLineName(place.cValue.data()) || !IsSingleLineName(name.cValue.data()))
    return library::ReturnInt(stack, argc, 0, where);

  int32_t written;
  if (target.iType == VT_STRING) {
    char text[VALUE_TEXT_SIZE];
    ValueText(value, text, sizeof text);
    written = IniWriteString(place.cValue.data(), name.cValue.data(), text,
                             target.cValue.data()) ? 1 : 0;
    if (!written) ReportIniRefusal(LastIniRefusal(), target.cValue.data(), where);
  } else {
    written = WriteToRegistry(target.iValue, place.cValue.data(), name.cValue.data(), value, where);
    if (written < 0) return 0;
  }
  return library::ReturnInt(stack, argc, written, where);
}
