// The predefined variables of a page's VBlock, in their fixed slot order, then the
// registry's and the page configuration's variables.
#include "script/predefined.h"

#include <cstring>

#include "core/settings.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "script/number_text.h"

namespace {

// Starts from a zeroed Value, so the fields an integer does not use are defined. The result of
// AddVBlockEntry is ignored, which lets loading go on after a failure.
void AddInteger(const char* origin, const char* name, int32_t i, VBlock* vblock,
                const ReportContext& where) {
  Value v{};
  SetIntValue(&v, i);
  AddVBlockEntry(origin, name, v, vblock, where);
}

void AddString(const char* origin, const char* name, std::string_view text, VBlock* vblock,
               const ReportContext& where) {
  Value v{};
  v.iType = VT_STRING;
  CopyText(v.cValue, text);
  AddVBlockEntry(origin, name, v, vblock, where);
}

void AddReal(const char* origin, const char* name, double d, VBlock* vblock,
             const ReportContext& where) {
  Value v{};
  SetRealValue(&v, d);
  AddVBlockEntry(origin, name, v, vblock, where);
}

// In a block that starts empty, NULL takes slot 0 and these take slots 1 to 10 in this order, so
// inserting or moving a name shifts the slots after it. They start as 0.
constexpr const char* SYSTEM_VARIABLES[10] = {"_Year",   "_Month",  "_DayOfWeek",
                                              "_Day",    "_Hour",   "_Minute",
                                              "_Second", "_Milliseconds", "_TickCount",
                                              "_MemoryLoad"};

// Each readable value of the registry key "Variables", in order, until the first value
// that cannot be read (a name of 64 characters or more, data of more than 1024 bytes).
void LoadRegistryVariables(VBlock* vblock, const ReportContext& where) {
  RegistryKey key = g_Settings.hVariablesKey;
  if (!key) return;
  for (uint32_t index = 0;; ++index) {
    char name[NAME_SIZE];
    unsigned char data[VALUE_TEXT_SIZE];
    // The sizes go in as buffer capacities and are overwritten by the call, so they must be set
    // again for each value.
    uint32_t nameSize = sizeof name, dataSize = sizeof data, type = 0;
    if (!RegistryEnumValue(key, index, name, &nameSize, &type, data, &dataSize)) return;
    name[sizeof name - 1] = '\0';
    const char* text = reinterpret_cast<const char*>(data);
    // Registry data need not end with a NUL, so the length is bounded by the bytes actually read.
    const size_t textLength = strnlen(text, dataSize);
    switch (type) {
      case REG_SZ: AddString("<REG>", name, std::string_view(text, textLength), vblock, where); break;
      case REG_EXPAND_SZ: {
        char raw[VALUE_TEXT_SIZE];
        // The expansion takes no length for its input, so the data is first copied into a
        // terminated buffer.
        CopyText(raw, std::string_view(text, textLength));
        char expanded[VALUE_TEXT_SIZE];
        ExpandEnvironmentRefs(raw, expanded, sizeof expanded);
        AddString("<REG>", name, expanded, vblock, where);
        break;
      }
      case REG_DWORD: {
        uint32_t number = 0;
        // Builds the number from little-endian bytes, highest first, with bytes beyond dataSize
        // counting as 0: two bytes 2C 01 give 0x012C, which is 300.
        for (int i = 3; i >= 0; --i) number = (number << 8) | (dataSize > uint32_t(i) ? data[i] : 0);
        AddInteger("<REG>", name, int32_t(number), vblock, where);
        break;
      }
      case REG_MULTI_SZ: {
        char lines[VALUE_TEXT_SIZE] = {};
        // Turns a list of NUL-terminated strings into lines, stopping at the empty string that
        // closes the list or at the end of the data. "a", "b" and the closing NUL become "a\nb\n".
        for (size_t i = 0; i < dataSize && text[i] != '\0';) {
          const size_t len = strnlen(text + i, dataSize - i);
          AppendText(lines, sizeof lines, std::string_view(text + i, len));
          AppendText(lines, sizeof lines, "\n");
          // Steps over the string and its NUL. If the last string has no NUL, i passes dataSize
          // and the loop ends.
          i += len + 1;
        }
        AddString("<REG>", name, lines, vblock, where);
        break;
      }
      // Other types add no variable, but the enumeration goes on with the next index.
      default: break;
    }
  }
}

// The keys of [Variables], typed by their first letter: F real, I integer, else string.
void LoadConfigurationVariables(VBlock* vblock, const IniSnapshot& config,
                                const ReportContext& where) {
  char keys[2048];
  const size_t total = config.ReadKeys("Variables", keys, sizeof keys);
  // The buffer holds the key names one after another, each ended by a NUL, so strlen + 1 leads to
  // the next one.
  for (size_t i = 0; i < total && keys[i] != '\0'; i += std::strlen(keys + i) + 1) {
    const char* key = keys + i;
    char value[VALUE_TEXT_SIZE];
    config.ReadString("Variables", key, "", value, sizeof value);
    // A key with an empty value defines no variable.
    if (value[0] == '\0') continue;
    // The letter counts in either case and stays part of the name: iCount=0x10 defines iCount as
    // 16, and fRate=1.5 defines fRate as 1.5.
    switch (AsciiUpper(key[0])) {
      case 'F': AddReal("<INI>", key, ParseDecimalReal(value, false), vblock, where); break;
      case 'I': AddInteger("<INI>", key, ParseAutoBaseInteger(value), vblock, where); break;
      default: AddString("<INI>", key, value, vblock, where); break;
    }
  }
}

}  // namespace

// The constants and the system variables go into an empty block: their names differ, so
// each takes the next slot without a search, its value written in place. (Into a block
// that already holds variables they are added as any variable is.)
void LoadPredefinedVariables(VBlock* vblock, const char* getText, const char* postText,
                             const IniSnapshot& pageConfig, const ReportContext& where) {
  const bool empty = vblock->iLast < 0;
  auto integer = [&](const char* origin, const char* name, int32_t i) {
    if (!empty) return AddInteger(origin, name, i, vblock, where);
    if (VariableEntry* e = AppendVBlockEntry(origin, name, vblock, where))
      SetIntValue(&e->vValue, i);
  };
  auto string = [&](const char* name, std::string_view text) {
    if (!empty) return AddString("<DEF>", name, text, vblock, where);
    if (VariableEntry* e = AppendVBlockEntry("<DEF>", name, vblock, where)) {
      e->vValue.iType = VT_STRING;
      CopyText(e->vValue.cValue, text);
    }
  };
  if (empty) {
    AppendVBlockEntry("<DEF>", "NULL", vblock, where);
  } else {
    AddVBlockEntry("<DEF>", "NULL", Value{}, vblock, where);
  }
  for (const char* name : SYSTEM_VARIABLES) integer("<SYS>", name, 0);
  string("HOSTNAME", ViewOf(g_Settings.HostName));
  integer("<DEF>", "FALSE", 0);
  integer("<DEF>", "TRUE", 1);
  integer("<DEF>", "INFORMATION", 0);
  integer("<DEF>", "WARNING", 1);
  integer("<DEF>", "ERROR", 2);
  if (getText || postText) {
    string("GET", getText ? getText : "");
    string("POST", postText ? postText : "");
  }
  LoadRegistryVariables(vblock, where);
  LoadConfigurationVariables(vblock, pageConfig, where);
}
