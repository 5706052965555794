// SCAFFOLD: placeholders so that every branch links while the script engine is built
// (vblock.cpp, evaluator.cpp, operators.cpp, function_table.cpp, interpreter.cpp,
// commands.cpp); then this file is deleted.
#include "builtins/builtins.h"
#include "script/evaluator.h"
#include "script/function_table.h"
#include "script/interpreter.h"
#include "script/vblock.h"

// With this answer the word scan in ClassifyStatement ends at length 0, so a statement that begins
// with a letter matches no keyword and becomes SC_WORD.
bool IsNameChar(char) { return false; }
int LookupVariable(const char*, VBlock*, int, const ReportContext&) { return 0; }
int AddVBlockEntry(const char*, const char*, const Value&, VBlock*, const ReportContext&) { return 0; }
// Writes the terminator because an empty name is how ExecuteAssignment recognises that no variable
// was read; the unchanged position means no text was consumed.
const char* ParseVariableName(const char* pos, const char*, char* name, const ExecContext&, VBlock*, const ReportContext&) { name[0] = 0; return pos; }
int AddMBlockEntry(const char*, const char*, MBlock*, const ReportContext&) { return 0; }
void ReleaseVBlock(VBlock*) {}
void ReleaseMBlock(MBlock*) {}
int32_t MakeVariableRef(const VBlock&, int) { return 0; }
VariableEntry* ResolvePointer(const Value&, const ReportContext&) { return nullptr; }
int StoreThroughPointer(const Value&, const Value&, const ReportContext&) { return 0; }
// Clears the result so that the caller does not read an uninitialised Value, and consumes no text.
const char* EvaluateExpression(const char* pos, const char*, const ExecContext&, Value* r, VBlock*, int, const ReportContext&) { ClearValue(r); return pos; }
void Quivexecute(const char*, const char*, ExecContext, MBlock*, VBlock*, AccessLog*, int32_t*, const ReportContext&, int, HeaderList*) {}
const std::array<OperatorEntry, FUNCTION_COUNT + 2> FunctionTable{};
// Leaves the entry unwritten, so it may be read only after a nonzero return, as ExecuteWord does.
int LookupFunction(const char*, OperatorEntry*) { return 0; }
#include "script/predefined.h"
void LoadPredefinedVariables(VBlock*, const char*, const char*, const IniSnapshot&, const ReportContext&) {}
