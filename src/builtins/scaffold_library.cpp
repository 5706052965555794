// SCAFFOLD: placeholders so that every branch links while the file, INI, date and web functions are built;
// each moves to its family's file and this file is deleted.
#include "builtins/builtins.h"

// Each placeholder reports error 255 and returns 0, the value with which the finished handlers
// also signal a failed call. The arguments are neither read nor popped, and no result is written.
// The casts to void only keep the compiler from warning about unused parameters.
QUIVEX_BUILTIN(GETFILENAMES) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "GETFILENAMES() is not built yet", where); return 0; }
// No handle is produced, not even 0: a result of 0 would have to be written to the stack, as
// ReturnInt does it.
QUIVEX_BUILTIN(FINDFIRST) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "FINDFIRST() is not built yet", where); return 0; }
QUIVEX_BUILTIN(FINDNEXT) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "FINDNEXT() is not built yet", where); return 0; }
QUIVEX_BUILTIN(FINDCLOSE) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "FINDCLOSE() is not built yet", where); return 0; }
QUIVEX_BUILTIN(GETFILEINFO) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "GETFILEINFO() is not built yet", where); return 0; }
QUIVEX_BUILTIN(FILESIZE) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "FILESIZE() is not built yet", where); return 0; }
// The message is passed as the argument of "%s" and not as the format, so a percent sign in it
// would be printed as it stands.
QUIVEX_BUILTIN(READINIORREG) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "READINIORREG() is not built yet", where); return 0; }
QUIVEX_BUILTIN(WRITEINIORREG) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "WRITEINIORREG() is not built yet", where); return 0; }
QUIVEX_BUILTIN(DECODEDATE) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "DECODEDATE() is not built yet", where); return 0; }
QUIVEX_BUILTIN(DECODETIME) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "DECODETIME() is not built yet", where); return 0; }
QUIVEX_BUILTIN(GRAPHCNT) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "GRAPHCNT() is not built yet", where); return 0; }
QUIVEX_BUILTIN(GETFORMFIELD) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "GETFORMFIELD() is not built yet", where); return 0; }
QUIVEX_BUILTIN(GETCOOKIE) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "GETCOOKIE() is not built yet", where); return 0; }
QUIVEX_BUILTIN(CREATECOOKIE) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "CREATECOOKIE() is not built yet", where); return 0; }
// A program can hold one definition of a handler, so this placeholder and a finished handler of
// the same name cannot be linked together.
QUIVEX_BUILTIN(ENCODEFORMFIELDDATA) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "ENCODEFORMFIELDDATA() is not built yet", where); return 0; }
QUIVEX_BUILTIN(DECODEFORMFIELDDATA) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "DECODEFORMFIELDDATA() is not built yet", where); return 0; }
QUIVEX_BUILTIN(CREATEANCHORS) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "CREATEANCHORS() is not built yet", where); return 0; }
QUIVEX_BUILTIN(ADDR2S) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "ADDR2S() is not built yet", where); return 0; }
QUIVEX_BUILTIN(S2ADDR) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "S2ADDR() is not built yet", where); return 0; }

#include "server/exports.h"
// The two exported functions have no script run to report to, so they give an empty string and 0
// whatever the input is. out must point to at least one writable byte.
int DecodeFormFieldData(char* out, const char*, DWORD) { out[0] = 0; return 0; }
int EncodeFormFieldData(char* out, const char*, DWORD) { out[0] = 0; return 0; }
