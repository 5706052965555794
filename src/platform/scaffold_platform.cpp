// SCAFFOLD: placeholders so that every branch links while the platform layer is built.
// Each definition here moves to its own file (registry.cpp, ini.cpp, files.cpp, ...)
// and this file is deleted.
#include "platform/env.h"
#include "platform/net.h"
#include "platform/temp_dir.h"
#include "platform/text.h"





bool GetPrivateTempDir(char* out, size_t cap) { CopyText(out, cap, ""); return false; }
bool GetLocalHostName(char* out, size_t cap) { CopyText(out, cap, ""); return false; }
uint32_t InetAddr(const char*) { return INADDR_NONE_VALUE; }
bool InetNtoa(uint32_t, char* out, size_t cap) { CopyText(out, cap, ""); return false; }
int ReverseLookup(uint32_t, char* out, size_t cap) { CopyText(out, cap, ""); return 11001; }
size_t ExpandEnvironmentRefs(const char* src, char* dst, size_t cap) { return CopyText(dst, cap, src); }
