#include "script_fixture.h"

#include <cstdio>

#include "fuzz_env.h"
#include "builtins/builtins.h"
#include "platform/text.h"

namespace {

void DefineVariables(VBlock* vblock, const ReportContext& where) {
  Value number{};
  SetIntValue(&number, 42);
  AddVBlockEntry(nullptr, "I", number, vblock, where);
  Value real{};
  SetRealValue(&real, 2.5);
  AddVBlockEntry(nullptr, "D", real, vblock, where);
  Value text{};
  SetStringValue(&text, "abc");
  AddVBlockEntry(nullptr, "S", text, vblock, where);
}

}  // namespace

FuzzScript::FuzzScript(std::string_view script) : text(script) {
  FuzzScratchDir();  // settings loaded, messages discarded
  ExecContext context{};
  context.pTextStart = text.c_str();
  context.pTextEnd = text.c_str() + text.size();
  context.cCmdStart = {'{'};
  context.cCmdEnd = {'}'};
  context.iCmdStartLen = 1;
  context.iCmdEndLen = 1;
  std::snprintf(context.cSubroutineTag.data(), context.cSubroutineTag.size(), "%sSUBROUTINE",
                context.cCmdStart.data());
  context.bFilterMode = 1;
  context.iMaxLoop = 3;
  std::snprintf(context.cMaxLoop.data(), context.cMaxLoop.size(), "%i", context.iMaxLoop);
  ReportContext where{};
  where.pPage = "fuzz.htm";
  run = std::make_unique<ScriptRun>(context, ScriptPage{"fuzz.htm", nullptr}, where,
                                    FunctionTable, &page);
  DefineVariables(&run->variables, run->where);
}

int CountNoCase(std::string_view text, std::string_view keyword) {
  int count = 0;
  for (size_t at = AsciiFindNoCase(text, keyword); at != std::string_view::npos;
       at = AsciiFindNoCase(text, keyword)) {
    ++count;
    text.remove_prefix(at + keyword.size());
  }
  return count;
}

// Loops and calls nest: with a budget of n passes per level, k nested loops run n^k
// passes. Four of them are as many as a fuzz run can afford.
bool TooManyLoops(std::string_view text) {
  return CountNoCase(text, "WHILE") + CountNoCase(text, "REPEAT") + CountNoCase(text, "CALL") > 4;
}
