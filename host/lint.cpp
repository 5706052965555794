// quivex lint PATH...: checks pages without running them, counting or writing anything,
// and prints what it finds in the form compilers use.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "lint/lint.h"
#include "option_value.h"
#include "system.h"

namespace {

constexpr const char* LINT_USAGE =
    "usage: quivex lint [--registry FILE] [--format text|json] PATH...\n";

struct LintOptions {
  std::string registry;
  bool json = false;
  std::vector<std::string> paths;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "quivex lint: %s\n%s", message.c_str(), LINT_USAGE);
  return 2;
}

// False, with a one-line reason, when the arguments are not understood. (--help and the
// --opt=value form are handled before, by the command line's RunCommand.)
bool ParseOptions(int argc, char** argv, LintOptions* o, std::string* error) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--registry") {
      if (!TakeOptionValue(argc, argv, &i, &o->registry, error)) return false;
    } else if (arg == "--format") {
      std::string format;
      if (!TakeOptionValue(argc, argv, &i, &format, error)) return false;
      if (format != "text" && format != "json") {
        *error = "--format wants text or json, not '" + format + "'";
        return false;
      }
      o->json = format == "json";
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      o->paths.push_back(arg);
    }
  }
  if (o->paths.empty()) {
    *error = "no PATH given";
    return false;
  }
  return true;
}

// The pages below a directory that the filter would expand, in name order.
std::vector<std::string> PagesBelow(const std::string& dir) {
  std::vector<std::string> pages;
  std::error_code ec;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path absolute = fs::absolute(it->path(), ec);
    if (!ec && IsExpandablePage(absolute.string())) pages.push_back(it->path().string());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace

int RunLint(int argc, char** argv) {
  LintOptions o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) return Fail(error);
  if (!o.registry.empty() && !UseRegistryFile(o.registry, &error)) return Fail(error);
  LoadLintSettings();

  // Each page's findings are written as soon as it is checked, so that only one page is
  // held at a time.
  bool errors = false;
  bool first = true;
  auto write = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  auto report = [&](const LintedPage& page) {
    write(o.json ? FormatFindingsAsJson(page, &first) : FormatFindingsAsText(page));
    errors |= page.hasErrors;
  };
  if (o.json) write(JSON_FINDINGS_START);
  for (const std::string& path : o.paths) {
    // A directory is searched; anything else is a page, and what LintPageFile opens
    // decides whether it can be read (only a regular file is). A page's own failures are
    // its findings; what is left (a search that runs out of memory) ends this path only.
    try {
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) {
        for (const std::string& page : PagesBelow(path)) report(LintPageFile(page));
      } else {
        report(LintPageFile(path));
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quivex lint: %s: %s\n", path.c_str(), e.what());
      errors = true;
    }
  }
  if (o.json) write(JsonFindingsEnd(first));
  std::fflush(stdout);
  return errors ? 1 : 0;
}
