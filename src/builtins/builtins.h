#pragma once
// Handlers of the built-in functions, one source file per family: strings.cpp,
// numbers.cpp; files.cpp; ini_registry.cpp; dates.cpp; web.cpp, form_data.cpp,
// anchors.cpp, addresses.cpp, html_escape.cpp; and the FunctionTable that lists them in
// order (function_table.cpp), the table that the module's script runs use. The first
// thirty-four are the language's original functions in their fixed order; ENCODEHTML
// follows them as the thirty-fifth.
#include <array>
#include <cstddef>
#include <string_view>

#include "script/function_table.h"
#include "script/script_run.h"
#include "script/value.h"

constexpr int FUNCTION_COUNT = 35;

// Entry 0 and entry FUNCTION_COUNT + 1 are empty; 1..34 are the original functions in
// their fixed order, 35 is ENCODEHTML.
extern const std::array<OperatorEntry, FUNCTION_COUNT + 2> FunctionTable;

#define QUIVEX_BUILTIN(name) int Fn##name(DataStack* stack, int argc, ScriptRun& run)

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
QUIVEX_BUILTIN(ENCODEHTML);

// The HTML-escaped form of text ("&", "<", ">", '"' and "'" as entities) into out, cap
// bytes with the NUL, never ending inside an entity. Returns the length written.
size_t EncodeHtmlText(std::string_view text, char* out, size_t cap);
