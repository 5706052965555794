#pragma once
// Entry points of the module. No C++ exception ever leaves them.
//
// libquivex.so is built with -fvisibility=hidden, so only what is marked QUIVEX_EXPORT is
// visible outside it. quivex.dll exports what quivex.def names, under those plain names;
// the ISAPI entry points and DllMain use the calling convention Windows calls them with.
#include "core/message_record.h"
#include "platform/console.h"
#include "platform/isapi.h"

#ifdef _WIN32
#define QUIVEX_EXPORT extern "C"
using ModuleInstance = HINSTANCE;
#else
#define QUIVEX_EXPORT extern "C" __attribute__((visibility("default")))
using ModuleInstance = void*;
#endif

QUIVEX_EXPORT BOOL WINAPI DllMain(ModuleInstance instance, DWORD reason, void* reserved);
QUIVEX_EXPORT BOOL WINAPI GetFilterVersion(HTTP_FILTER_VERSION* version);
QUIVEX_EXPORT DWORD WINAPI HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD notificationType,
                                          void* notification);
QUIVEX_EXPORT BOOL WINAPI GetExtensionVersion(HSE_VERSION_INFO* version);
QUIVEX_EXPORT DWORD WINAPI HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
QUIVEX_EXPORT void Quivexpand(EXTENSION_CONTROL_BLOCK* ecb, HTTP_FILTER_CONTEXT* pfc,
                              char* pagePath, char* iniPath, char* logPath, char* errPath);
QUIVEX_EXPORT BOOL SetDebugMode(ConsoleHandle console);
QUIVEX_EXPORT BOOL SetMessageListener(PFN_QuivexListener listener);
QUIVEX_EXPORT int DecodeFormFieldData(char* output, const char* input, DWORD inputLimit);
QUIVEX_EXPORT int EncodeFormFieldData(char* output, const char* input, DWORD inputLimit);
