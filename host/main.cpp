// quivex: runs one request for a page as the web server would (expand), or serves a
// document root over HTTP through the module (serve).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_help.h"
#include "commands.h"

namespace {

int Usage() {
  std::fputs(MainHelpText().c_str(), stderr);
  return 2;
}

// Runs a subcommand on its arguments in the form its parser reads, or prints its help.
int RunCommand(int (*run)(int, char**), const std::vector<OptionHelp>& options,
               const std::string& help, const char* name, int argc, char** argv) {
  std::vector<std::string> args;
  bool wantsHelp = false;
  std::string error;
  if (!NormalizeArguments(options, argc, argv, &args, &wantsHelp, &error)) {
    std::fprintf(stderr, "quivex %s: %s\n", name, error.c_str());
    return 2;
  }
  if (wantsHelp) {
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return run(int(args.size()), pointers.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(MainHelpText().c_str(), stdout);
    return 0;
  }
  if (command == "--version") {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (command == "expand")
    return RunCommand(RunExpand, ExpandOptionHelp(), ExpandHelpText(), "expand", argc - 2,
                      argv + 2);
  if (command == "serve")
    return RunCommand(RunServe, ServeOptionHelp(), ServeHelpText(), "serve", argc - 2, argv + 2);
  std::fprintf(stderr, "quivex: unknown command '%s'\n", command.c_str());
  return Usage();
}
