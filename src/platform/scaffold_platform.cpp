// SCAFFOLD: placeholders so that every branch links while the platform layer is built.
// Each definition here moves to its own file (registry.cpp, ini.cpp, files.cpp, ...)
// and this file is deleted.
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/ini.h"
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

size_t IniReadString(const char*, const char*, const char* def, char* out, size_t size, const char*) { return CopyText(out, size, def ? def : ""); }
size_t IniReadKeys(const char*, char* out, size_t size, const char*) { if (size) out[0] = 0; if (size > 1) out[1] = 0; return 0; }
int IniReadInt(const char*, const char*, int def, const char*) { return def; }
bool IniWriteString(const char*, const char*, const char*, const char*) { return false; }
struct IniSnapshot::Document {};
IniSnapshot IniSnapshot::Load(const char*) { return {}; }
size_t IniSnapshot::ReadString(const char*, const char*, const char* def, char* out, size_t size) const { return CopyText(out, size, def ? def : ""); }
size_t IniSnapshot::ReadKeys(const char*, char* out, size_t size) const { if (size) out[0] = 0; if (size > 1) out[1] = 0; return 0; }
int IniSnapshot::ReadInt(const char*, const char*, int def) const { return def; }
bool IniSnapshot::Exists() const { return false; }
struct IniTransaction::State {};
IniTransaction::IniTransaction(const char*) {}
IniTransaction::~IniTransaction() = default;
bool IniTransaction::Locked() const { return false; }
size_t IniTransaction::ReadString(const char*, const char*, const char* def, char* out, size_t size) const { return CopyText(out, size, def ? def : ""); }
int IniTransaction::ReadInt(const char*, const char*, int def) const { return def; }
bool IniTransaction::WriteString(const char*, const char*, const char*) { return false; }
bool IniTransaction::Commit() { return false; }

File::~File() {}
File::File(File&&) noexcept {}
File& File::operator=(File&&) noexcept { return *this; }
File File::Open(const char*, Mode) { return File(); }
File File::CreateNew(const char*) { return File(); }
void File::Close() {}
bool File::GetInfo(FileInfo*) const { return false; }
bool File::GetSize(uint64_t*) const { return false; }
bool File::ReadExact(void*, size_t) { return false; }
bool File::WriteAll(const void*, size_t) { return false; }
bool File::Seek(uint64_t) { return false; }
bool File::SeekEnd(uint64_t*) { return false; }
bool File::Truncate(uint64_t) { return false; }
bool File::Sync() { return false; }
bool File::LockExclusive() { return false; }
void File::Unlock() {}
int LastSystemError() { return 0; }
bool FileExists(const char*) { return false; }
bool GetFileAttributesOf(const char*, uint32_t*) { return false; }
bool GetFileInfoOf(const char*, FileInfo*) { return false; }
bool DeleteFileAt(const char*) { return false; }
DirectorySearch::~DirectorySearch() {}
DirectorySearch::DirectorySearch(DirectorySearch&&) noexcept {}
DirectorySearch& DirectorySearch::operator=(DirectorySearch&&) noexcept { return *this; }
bool DirectorySearch::First(const char*, char*, size_t) { return false; }
bool DirectorySearch::Next(char*, size_t) { return false; }
void DirectorySearch::Close() {}

int64_t CurrentFileTime() { return 0; }
SystemTime FileTimeToUtc(int64_t) { return {}; }
SystemTime FileTimeToLocal(int64_t) { return {}; }
int64_t FileTimeFromUnix(int64_t, int64_t) { return 0; }
SystemTime LocalTimeNow() { return {}; }
SystemTime UtcTimeNow() { return {}; }
uint32_t TickCount32() { return 0; }
uint32_t MemoryLoadPercent() { return 0; }

bool GetPrivateTempDir(char* out, size_t cap) { CopyText(out, cap, ""); return false; }
bool GetLocalHostName(char* out, size_t cap) { CopyText(out, cap, ""); return false; }
uint32_t InetAddr(const char*) { return INADDR_NONE_VALUE; }
bool InetNtoa(uint32_t, char* out, size_t cap) { CopyText(out, cap, ""); return false; }
int ReverseLookup(uint32_t, char* out, size_t cap) { CopyText(out, cap, ""); return 11001; }
size_t ExpandEnvironmentRefs(const char* src, char* dst, size_t cap) { return CopyText(dst, cap, src); }
