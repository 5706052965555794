#pragma once
// Entry points of libquivex.so. Only what is marked QUIVEX_EXPORT is visible outside the
// library; everything is built with -fvisibility=hidden. No C++ exception ever leaves them.
#include "platform/console.h"
#include "platform/isapi.h"

#define QUIVEX_EXPORT extern "C" __attribute__((visibility("default")))

QUIVEX_EXPORT BOOL DllMain(void* instance, DWORD reason, void* reserved);
QUIVEX_EXPORT BOOL GetFilterVersion(HTTP_FILTER_VERSION* version);
QUIVEX_EXPORT DWORD HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD notificationType,
                                   void* notification);
QUIVEX_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version);
QUIVEX_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
QUIVEX_EXPORT void Quivexpand(EXTENSION_CONTROL_BLOCK* ecb, HTTP_FILTER_CONTEXT* pfc,
                              char* pagePath, char* iniPath, char* logPath, char* errPath);
QUIVEX_EXPORT BOOL SetDebugMode(ConsoleHandle console);
QUIVEX_EXPORT int DecodeFormFieldData(char* output, const char* input, DWORD inputLimit);
QUIVEX_EXPORT int EncodeFormFieldData(char* output, const char* input, DWORD inputLimit);
