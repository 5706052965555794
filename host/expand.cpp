// quivex expand PAGE: one request for a page, as the web server would make it, with the
// body it would send printed on standard output.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "module.h"
#include "substitute_context.h"

namespace {

constexpr size_t PAGE_PATH_SIZE = 256;  // the module's path buffers: 255 characters

using QuivexpandFn = void (*)(EXTENSION_CONTROL_BLOCK*, HTTP_FILTER_CONTEXT*, char*, char*,
                              char*, char*);

struct ExpandOptions {
  std::string page;
  std::string registry;
  bool extension = false;
  bool debug = false;
  std::vector<std::pair<std::string, std::string>> variables;
  std::string query, data;
};

int Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "quivex expand: %s\n", message.c_str());
  return status;
}

// False with a one-line reason when the arguments are not understood.
bool ParseOptions(int argc, char** argv, ExpandOptions* o, std::string* error) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (arg == "--registry") {
      if (!value(&o->registry)) return false;
    } else if (arg == "--extension") {
      o->extension = true;
    } else if (arg == "--debug") {
      o->debug = true;
    } else if (arg == "--query") {
      if (!value(&o->query)) return false;
    } else if (arg == "--data") {
      if (!value(&o->data)) return false;
    } else if (arg == "--var") {
      std::string pair;
      if (!value(&pair)) return false;
      size_t eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--var wants NAME=VALUE, not '" + pair + "'";
        return false;
      }
      o->variables.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    } else if (arg == "--headers") {
      *error = "--headers is not available yet";
      return false;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (o->page.empty()) {
      o->page = arg;
    } else {
      *error = "more than one PAGE given";
      return false;
    }
  }
  if (o->page.empty()) *error = "no PAGE given";
  return !o->page.empty();
}

// The page path with everything after the last '.' of its file name replaced.
std::string SidePath(const std::string& page, const char* extension) {
  size_t slash = page.find_last_of('/');
  size_t dot = page.find_last_of('.');
  bool dotInName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (dotInName ? page.substr(0, dot) : page) + "." + extension;
}

bool PrintFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::cout << in.rdbuf();
  std::cout.flush();
  return true;
}

}  // namespace

int RunExpand(int argc, char** argv) {
  ExpandOptions o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) return Fail(error, 2);

  // The module reads its settings when it is loaded, so the registry is named first.
  if (!o.registry.empty())
    setenv("QUIVEX_REGISTRY", std::filesystem::absolute(o.registry).c_str(), 1);
  Module module;
  if (!LoadModule(DefaultModulePath(), &module, &error)) return Fail(error);
  auto quivexpand = reinterpret_cast<QuivexpandFn>(dlsym(module.handle, "Quivexpand"));
  if (!quivexpand) return Fail("the module does not export Quivexpand");
  if (o.debug && module.SetDebugMode) module.SetDebugMode(2);  // messages to stderr

  const std::string page = std::filesystem::absolute(o.page).lexically_normal().string();
  if (page.size() >= PAGE_PATH_SIZE) return Fail(page + ": path longer than 255 characters");
  char pagePath[PAGE_PATH_SIZE] = {};
  std::memcpy(pagePath, page.c_str(), page.size());
  std::string ini = SidePath(page, "ini"), log = SidePath(page, "log"), err = SidePath(page, "err");

  SubstituteRequest request;
  for (const auto& [name, value] : o.variables) request.SetVariable(name, value);
  request.SetQuery(o.query);
  request.SetBody(o.data);
  HTTP_FILTER_CONTEXT* pfc = request.FilterContext();
  EXTENSION_CONTROL_BLOCK* ecb = o.extension ? request.ControlBlock(pagePath) : nullptr;

  quivexpand(ecb, pfc, pagePath, ini.data(), log.data(), err.data());

  if (pfc->pFilterContext) {
    std::fputs(static_cast<const char*>(pfc->pFilterContext), stdout);
    return 0;
  }
  // Not expanded: the server sends the file at the (possibly changed) path as it stands.
  if (!o.extension && PrintFile(pagePath)) return 0;
  return Fail(o.page + ": nothing to send (" +
              (o.extension ? "the expansion produced no output" : "page not found") + ")");
}
