// The registry: the system's own, through the Win32 registry functions. Windows keeps it
// consistent between threads and processes, compares key and value names without regard
// to case and persists every change; nothing here caches anything.
#include "platform/registry.h"

#include <cstring>

bool RegistryOpenKey(RegistryKey parent, const char* subKey, bool forWrite, RegistryKey* result) {
  if (!result) return false;
  *result = nullptr;
  HKEY key = nullptr;
  REGSAM access = forWrite ? KEY_READ | KEY_WRITE : KEY_READ;
  if (!parent || RegOpenKeyExA(parent, subKey ? subKey : "", 0, access, &key) != ERROR_SUCCESS)
    return false;
  *result = key;
  return true;
}

// Read-only use (an inspecting process): no key is created and no value written.
static bool g_readOnly = false;

void SetRegistryReadOnly(bool readOnly) { g_readOnly = readOnly; }

// The key is created non-volatile when missing, and opened for reading: the settings are
// read by a server that may not write to HKEY_LOCAL_MACHINE once the key exists. In
// read-only use a missing key is not created: the call succeeds with no handle, which
// holds nothing.
bool RegistryCreateKey(RegistryKey parent, const char* subKey, RegistryKey* result) {
  if (!result) return false;
  *result = nullptr;
  HKEY key = nullptr;
  if (g_readOnly) {
    if (parent && RegOpenKeyExA(parent, subKey ? subKey : "", 0, KEY_READ, &key) == ERROR_SUCCESS)
      *result = key;
    return parent != nullptr;
  }
  if (!parent || RegCreateKeyExA(parent, subKey ? subKey : "", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key,
                                 nullptr) != ERROR_SUCCESS)
    return false;
  *result = key;
  return true;
}

void RegistryCloseKey(RegistryKey key) {
  if (key) RegCloseKey(key);
}

bool RegistryQueryValue(RegistryKey key, const char* name, uint32_t* type, void* data,
                        uint32_t* size) {
  if (!key) return false;
  DWORD kind = REG_NONE, bytes = size ? DWORD(*size) : 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, &kind, static_cast<BYTE*>(data),
                             size ? &bytes : nullptr);
  if (size) *size = uint32_t(bytes);
  if (type) *type = uint32_t(kind);
  return rc == ERROR_SUCCESS;
}

bool RegistryEnumValue(RegistryKey key, uint32_t index, char* name, uint32_t* nameSize,
                       uint32_t* type, void* data, uint32_t* dataSize) {
  if (!key || !name || !nameSize) return false;
  DWORD nameChars = DWORD(*nameSize), kind = REG_NONE, bytes = dataSize ? DWORD(*dataSize) : 0;
  LONG rc = RegEnumValueA(key, DWORD(index), name, &nameChars, nullptr, &kind,
                          static_cast<BYTE*>(data), dataSize ? &bytes : nullptr);
  if (rc != ERROR_SUCCESS) return false;
  *nameSize = uint32_t(nameChars);
  if (type) *type = uint32_t(kind);
  if (dataSize) *dataSize = uint32_t(bytes);
  return true;
}

bool RegistrySetString(RegistryKey key, const char* name, const char* text) {
  if (!key || g_readOnly) return false;
  const char* value = text ? text : "";
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                        DWORD(std::strlen(value) + 1)) == ERROR_SUCCESS;
}

bool RegistrySetNumber(RegistryKey key, const char* name, uint32_t number) {
  if (!key || g_readOnly) return false;
  DWORD value = number;
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

const char* RegistryFilePath() { return ""; }

// The system reports nothing of a malformed registry: there is no file to parse.
void SetRegistryWarningSink(void (*)(const char*)) {}
