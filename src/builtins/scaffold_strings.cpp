// SCAFFOLD: placeholders so that every branch links while the string and number functions are built;
// each moves to its family's file and this file is deleted.
#include "builtins/builtins.h"

// The placeholders here leave the stack as they found it and return 0 after reporting error 255,
// so the caller must not expect a result in argument 1's place.
QUIVEX_BUILTIN(STR) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "STR() is not built yet", where); return 0; }
// The condition is not evaluated, so neither alternative is chosen.
QUIVEX_BUILTIN(IIF) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "IIF() is not built yet", where); return 0; }
QUIVEX_BUILTIN(STRSPLIT) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "STRSPLIT() is not built yet", where); return 0; }
QUIVEX_BUILTIN(STRLEN) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "STRLEN() is not built yet", where); return 0; }
QUIVEX_BUILTIN(SUBSTR) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "SUBSTR() is not built yet", where); return 0; }
QUIVEX_BUILTIN(STRUPR) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "STRUPR() is not built yet", where); return 0; }
QUIVEX_BUILTIN(LTRIM) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "LTRIM() is not built yet", where); return 0; }
QUIVEX_BUILTIN(RTRIM) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "RTRIM() is not built yet", where); return 0; }
QUIVEX_BUILTIN(STRPOS) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "STRPOS() is not built yet", where); return 0; }
QUIVEX_BUILTIN(STRCPY) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "STRCPY() is not built yet", where); return 0; }
QUIVEX_BUILTIN(RND) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "RND() is not built yet", where); return 0; }
// Even an argument that already has the wanted type, which a conversion could leave in place, ends
// in the error.
QUIVEX_BUILTIN(INT) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "INT() is not built yet", where); return 0; }
QUIVEX_BUILTIN(SQRT) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "SQRT() is not built yet", where); return 0; }
QUIVEX_BUILTIN(VALTYPE) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "VALTYPE() is not built yet", where); return 0; }
QUIVEX_BUILTIN(REAL) { (void)stack; (void)argc; ReportMessage(MSG_ERROR, 255, "%s", "REAL() is not built yet", where); return 0; }

// The seed is dropped and no state is kept, so seeding has no effect on NextRandom.
void SeedRandom(uint32_t) {}
// Gives 0 on each call, so code that draws numbers from it links and runs but sees no varying
// sequence.
int NextRandom() { return 0; }
