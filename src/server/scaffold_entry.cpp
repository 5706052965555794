// SCAFFOLD: placeholders so that every branch links while the entry points are built.
// The filter moves to filter.cpp, the extension to extension.cpp; then this file is deleted.
#include "server/exports.h"

BOOL GetFilterVersion(HTTP_FILTER_VERSION*) { return 1; }
DWORD HttpFilterProc(HTTP_FILTER_CONTEXT*, DWORD, void*) { return SF_STATUS_REQ_NEXT_NOTIFICATION; }
BOOL GetExtensionVersion(HSE_VERSION_INFO*) { return 1; }
DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK*) { return HSE_STATUS_SUCCESS; }
