// SCAFFOLD: placeholders so that every branch links while the platform layer is built.
// Each definition here moves to its own file (registry.cpp, ini.cpp, files.cpp, ...)
// and this file is deleted.
#include "platform/env.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/temp_dir.h"
#include "platform/text.h"

struct RegistryKeyHandle {};
static RegistryKeyHandle g_roots[3];
RegistryKey const HKEY_CLASSES_ROOT = &g_roots[0];
RegistryKey const HKEY_CURRENT_USER = &g_roots[1];
RegistryKey const HKEY_LOCAL_MACHINE = &g_roots[2];
bool RegistryOpenKey(RegistryKey, const char*, bool, RegistryKey* r) { *r = nullptr; return false; }
bool RegistryCreateKey(RegistryKey, const char*, RegistryKey* r) { *r = nullptr; return false; }
void RegistryCloseKey(RegistryKey) {}
bool RegistryQueryValue(RegistryKey, const char*, uint32_t*, void*, uint32_t*) { return false; }
bool RegistryEnumValue(RegistryKey, uint32_t, char*, uint32_t*, uint32_t*, void*, uint32_t*) { return false; }
bool RegistrySetString(RegistryKey, const char*, const char*) { return false; }
bool RegistrySetNumber(RegistryKey, const char*, uint32_t) { return false; }
const char* RegistryFilePath() { return ""; }




bool GetPrivateTempDir(char* out, size_t cap) { CopyText(out, cap, ""); return false; }
bool GetLocalHostName(char* out, size_t cap) { CopyText(out, cap, ""); return false; }
uint32_t InetAddr(const char*) { return INADDR_NONE_VALUE; }
bool InetNtoa(uint32_t, char* out, size_t cap) { CopyText(out, cap, ""); return false; }
int ReverseLookup(uint32_t, char* out, size_t cap) { CopyText(out, cap, ""); return 11001; }
size_t ExpandEnvironmentRefs(const char* src, char* dst, size_t cap) { return CopyText(dst, cap, src); }
