#pragma once
// Run settings and resources for fuzzing script text outside a page: the default command
// delimiters, a small loop limit (nested loops multiply their budgets), a variable block
// with a few variables of every type, and a page that takes headers but writes no log.
#include <memory>
#include <string>
#include <string_view>

#include "expander/header_list.h"
#include "script/script_run.h"

struct FuzzPage final : PageServices {
  bool AppendLogLine(const char*, const char*) override { return false; }
  bool AddHeader(std::string_view name, std::string_view value, bool add) override {
    return AppendHeader(&headers, name, value, add);
  }
  HeaderList headers;
};

struct FuzzScript {
  explicit FuzzScript(std::string_view text);
  FuzzScript(const FuzzScript&) = delete;
  FuzzScript& operator=(const FuzzScript&) = delete;

  std::string text;  // the script, NUL-terminated
  FuzzPage page;
  std::unique_ptr<ScriptRun> run;
};

// How often keyword occurs in text, in any case.
int CountNoCase(std::string_view text, std::string_view keyword);
// True when the text holds more loop keywords than a fuzz run can afford to nest.
bool TooManyLoops(std::string_view text);
