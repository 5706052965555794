#include "script/function_table.h"

#include "builtins/builtins.h"
#include "platform/text.h"

// The handler of the empty entries: does nothing and succeeds.
static int NoOperation(DataStack*, int, const ReportContext&) { return 1; }

constexpr OperatorEntry Function(const char* name, int32_t argc, Handler handler) {
  OperatorEntry e{OK_FUNCTION, 8, {}, argc, handler};
  for (int i = 0; name[i] && i < 63; ++i) e.cName[i] = name[i];
  return e;
}

constexpr OperatorEntry EMPTY_ENTRY{OK_EMPTY, 0, {}, 0, NoOperation};

const std::array<OperatorEntry, FUNCTION_COUNT + 2> FunctionTable{{
    EMPTY_ENTRY,
    Function("STR", 2, FnSTR),
    Function("IIF", 3, FnIIF),
    Function("STRSPLIT", 4, FnSTRSPLIT),
    Function("GETFORMFIELD", 2, FnGETFORMFIELD),
    Function("STRLEN", 1, FnSTRLEN),
    Function("SUBSTR", 3, FnSUBSTR),
    Function("STRUPR", 1, FnSTRUPR),
    Function("LTRIM", 1, FnLTRIM),
    Function("RTRIM", 1, FnRTRIM),
    Function("STRPOS", 3, FnSTRPOS),
    Function("STRCPY", 3, FnSTRCPY),
    Function("RND", 2, FnRND),
    Function("INT", 1, FnINT),
    Function("GETFILENAMES", 4, FnGETFILENAMES),
    Function("FINDFIRST", 2, FnFINDFIRST),
    Function("FINDNEXT", 2, FnFINDNEXT),
    Function("GETFILEINFO", 6, FnGETFILEINFO),
    Function("DECODEDATE", 2, FnDECODEDATE),
    Function("DECODETIME", 2, FnDECODETIME),
    Function("FINDCLOSE", 1, FnFINDCLOSE),
    Function("READINIORREG", 5, FnREADINIORREG),
    Function("WRITEINIORREG", 4, FnWRITEINIORREG),
    Function("DECODEFORMFIELDDATA", 1, FnDECODEFORMFIELDDATA),
    Function("ENCODEFORMFIELDDATA", 1, FnENCODEFORMFIELDDATA),
    Function("CREATEANCHORS", 1, FnCREATEANCHORS),
    Function("GRAPHCNT", 2, FnGRAPHCNT),
    Function("SQRT", 1, FnSQRT),
    Function("VALTYPE", 1, FnVALTYPE),
    Function("ADDR2S", 2, FnADDR2S),
    Function("S2ADDR", 2, FnS2ADDR),
    Function("REAL", 1, FnREAL),
    Function("CREATECOOKIE", 5, FnCREATECOOKIE),
    Function("GETCOOKIE", 2, FnGETCOOKIE),
    Function("FILESIZE", 1, FnFILESIZE),
    EMPTY_ENTRY,
}};

int LookupFunction(const char* name, OperatorEntry* entry) {
  for (int i = 1; FunctionTable[i].cName[0] != '\0'; ++i) {
    if (!AsciiEqualNoCase(ViewOf(FunctionTable[i].cName), name)) continue;
    *entry = FunctionTable[i];
    return i;
  }
  return 0;
}
