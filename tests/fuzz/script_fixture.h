#pragma once
// Run settings and resources for fuzzing script text outside a page: the default command
// delimiters, a small loop limit (nested loops multiply their budgets), and a variable
// block with a few variables of every type.
#include <string>
#include <string_view>

#include "core/report.h"
#include "script/exec_context.h"
#include "script/run_resources.h"
#include "script/vblock.h"

struct FuzzScript {
  explicit FuzzScript(std::string_view text);
  ~FuzzScript();
  FuzzScript(const FuzzScript&) = delete;
  FuzzScript& operator=(const FuzzScript&) = delete;

  std::string text;  // the script, NUL-terminated
  ExecContext context{};
  RunResources resources;
  ReportContext where{};
  VBlock vblock;
};

// How often keyword occurs in text, in any case.
int CountNoCase(std::string_view text, std::string_view keyword);
// True when the text holds more loop keywords than a fuzz run can afford to nest.
bool TooManyLoops(std::string_view text);
