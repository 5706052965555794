#include "fuzz_env.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/exports.h"

namespace {

const std::string* g_scratchToRemove = nullptr;  // kept until the very end of the process
void RemoveScratch();

std::string MakeScratch() {
  std::string base = std::filesystem::temp_directory_path() / "quivex-fuzz-XXXXXX";
  if (!mkdtemp(base.data())) std::abort();
  setenv("QUIVEX_REGISTRY", (base + "/registry.reg").c_str(), 1);
  setenv("QUIVEX_PROFILE_DIR", base.c_str(), 1);
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  // Messages go to a console that nobody reads, so that the error files and syslog stay
  // out of the way of millions of runs.
  static FILE* sink = std::fopen("/dev/null", "w");
  SetDebugMode(fileno(sink));
  g_scratchToRemove = new std::string(base);
  std::atexit(RemoveScratch);
  return base;
}

// The scratch directory (often on tmpfs) goes when the process ends normally.
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(*g_scratchToRemove, ignored);
}

}  // namespace

const std::string& FuzzScratchDir() {
  static const std::string dir = MakeScratch();
  return dir;
}

std::string WriteFuzzFile(const char* name, const void* data, size_t size) {
  std::string path = FuzzScratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}
