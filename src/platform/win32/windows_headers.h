#pragma once
// <windows.h> as the platform layer includes it: without the rarely used parts and without
// the min and max macros, for the version of Windows the module needs (7 and later).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>
