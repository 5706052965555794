// quivex lint PATH...: checks pages without running them, counting or writing anything,
// and prints what it finds in the form compilers use.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "lint/lint.h"
#include "option_value.h"

namespace {

constexpr const char* LINT_USAGE =
    "usage: quivex lint [--registry FILE] [--format text|json] PATH...\n";

constexpr const char* LINT_HELP =
    "Checks pages the way a visit through the filter would read them, without running,\n"
    "counting or writing anything. A PATH that is a directory is searched for the pages the\n"
    "filter expands (ExpandableExtensions). Each finding is printed as\n"
    "  path:line:column: error|warning: text [id]\n"
    "The exit status is 1 when there is an error, 0 otherwise, 2 for a usage mistake.\n"
    "\n"
    "  --registry FILE    the registry file whose settings apply (default: $QUIVEX_REGISTRY,\n"
    "                     else ~/.config/quivex/registry.reg); it is only read\n"
    "  --format FORMAT    text (default) or json\n"
    "  --help             this text\n";

struct LintOptions {
  std::string registry;
  bool json = false;
  std::vector<std::string> paths;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "quivex lint: %s\n%s", message.c_str(), LINT_USAGE);
  return 2;
}

// 0 when the options are understood, 1 when --help was asked for, -1 with a reason.
int ParseOptions(int argc, char** argv, LintOptions* o, std::string* error) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return 1;
    if (arg == "--registry") {
      if (!TakeOptionValue(argc, argv, &i, &o->registry, error)) return -1;
    } else if (arg == "--format") {
      std::string format;
      if (!TakeOptionValue(argc, argv, &i, &format, error)) return -1;
      if (format != "text" && format != "json") {
        *error = "--format wants text or json, not '" + format + "'";
        return -1;
      }
      o->json = format == "json";
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return -1;
    } else {
      o->paths.push_back(arg);
    }
  }
  if (o->paths.empty()) {
    *error = "no PATH given";
    return -1;
  }
  return 0;
}

// The pages below a directory that the filter would expand, in name order.
std::vector<std::string> PagesBelow(const std::string& dir) {
  std::vector<std::string> pages;
  std::error_code ec;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (IsExpandablePage(fs::absolute(it->path()).string())) pages.push_back(it->path().string());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace

int RunLint(int argc, char** argv) {
  LintOptions o;
  std::string error;
  const int parsed = ParseOptions(argc, argv, &o, &error);
  if (parsed > 0) {
    std::fputs(LINT_USAGE, stdout);
    std::fputs(LINT_HELP, stdout);
    return 0;
  }
  if (parsed < 0) return Fail(error);
  if (!o.registry.empty())
    setenv("QUIVEX_REGISTRY", std::filesystem::absolute(o.registry).c_str(), 1);
  LoadLintSettings();

  std::vector<LintedPage> pages;
  for (const std::string& path : o.paths) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      for (const std::string& page : PagesBelow(path)) pages.push_back(LintPageFile(page));
    } else {
      pages.push_back(LintPageFile(path));
    }
  }
  const std::string out = o.json ? FormatFindingsAsJson(pages) : FormatFindingsAsText(pages);
  std::fwrite(out.data(), 1, out.size(), stdout);
  for (const LintedPage& page : pages)
    for (const LintFinding& f : page.findings)
      if (f.severity == LintSeverity::Error) return 1;
  return 0;
}
