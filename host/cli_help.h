#pragma once
// The command line's own description: the options of each subcommand with their defaults
// (the help texts), and the GNU forms of an option's value (--opt VALUE, --opt=VALUE).
#include <string>
#include <vector>

struct OptionHelp {
  const char* name;     // "--root"
  const char* value;    // "DIR", or nullptr for a flag
  std::string fallback;  // what applies when the option is not given
  const char* meaning;
};

const std::vector<OptionHelp>& ExpandOptionHelp();
const std::vector<OptionHelp>& ServeOptionHelp();

std::string MainHelpText();     // quivex --help
std::string ExpandHelpText();   // quivex expand --help
std::string ServeHelpText();    // quivex serve --help
std::string VersionText();      // quivex --version

// The arguments of one subcommand in the form its parser reads: "--opt=value" becomes
// "--opt" "value" for an option that takes a value. *help is set when --help or -h stands
// where an option may. False, with a one-line reason, when a flag is given a value.
bool NormalizeArguments(const std::vector<OptionHelp>& options, int argc, char** argv,
                        std::vector<std::string>* out, bool* help, std::string* error);
