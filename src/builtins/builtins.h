#pragma once
// Handlers of the thirty-four built-in functions, one source file per family:
// strings.cpp, numbers.cpp, random.cpp; files.cpp; ini_registry.cpp; dates.cpp; web.cpp,
// form_data.cpp, anchors.cpp, addresses.cpp. The FunctionTable
// (script/function_table.cpp) lists them in order.
#include "script/value.h"

#define QUIVEX_BUILTIN(name) int Fn##name(DataStack* stack, int argc, const ReportContext& where)

// Strings and numbers.
QUIVEX_BUILTIN(STR);
QUIVEX_BUILTIN(IIF);
QUIVEX_BUILTIN(STRSPLIT);
QUIVEX_BUILTIN(STRLEN);
QUIVEX_BUILTIN(SUBSTR);
QUIVEX_BUILTIN(STRUPR);
QUIVEX_BUILTIN(LTRIM);
QUIVEX_BUILTIN(RTRIM);
QUIVEX_BUILTIN(STRPOS);
QUIVEX_BUILTIN(STRCPY);
QUIVEX_BUILTIN(RND);
QUIVEX_BUILTIN(INT);
QUIVEX_BUILTIN(SQRT);
QUIVEX_BUILTIN(VALTYPE);
QUIVEX_BUILTIN(REAL);

// Whether STR accepts format for a value of the type code `type` (error 266 otherwise).
bool StrFormatSuits(const char* format, int32_t type);

// Files.
QUIVEX_BUILTIN(GETFILENAMES);
QUIVEX_BUILTIN(FINDFIRST);
QUIVEX_BUILTIN(FINDNEXT);
QUIVEX_BUILTIN(FINDCLOSE);
QUIVEX_BUILTIN(GETFILEINFO);
QUIVEX_BUILTIN(FILESIZE);

// INI files and the registry.
QUIVEX_BUILTIN(READINIORREG);
QUIVEX_BUILTIN(WRITEINIORREG);

// Dates, times and counters.
QUIVEX_BUILTIN(DECODEDATE);
QUIVEX_BUILTIN(DECODETIME);
QUIVEX_BUILTIN(GRAPHCNT);

// Web.
QUIVEX_BUILTIN(GETFORMFIELD);
QUIVEX_BUILTIN(GETCOOKIE);
QUIVEX_BUILTIN(CREATECOOKIE);
QUIVEX_BUILTIN(ENCODEFORMFIELDDATA);
QUIVEX_BUILTIN(DECODEFORMFIELDDATA);
QUIVEX_BUILTIN(CREATEANCHORS);
QUIVEX_BUILTIN(ADDR2S);
QUIVEX_BUILTIN(S2ADDR);

// The per-thread pseudo-random generator (RND, random tags): state = state * 214013 +
// 2531011, output bits 16..30 (0..32767). Seeded by every page expansion.
void SeedRandom(uint32_t seed);
int NextRandom();
