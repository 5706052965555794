/*
 * Builds the file names that go with a page or a request. MakePagePaths copies the page path, then
 * has MakeSidePath derive each side path from that copy, stopping at the first that does not fit.
 * MakeHeaderFileName stands apart: it needs g_Settings loaded first and shares one atomic counter
 * between threads.
 */
#include "core/side_paths.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

bool MakeSidePath(const char* pagePath, const char* extension, char* out, size_t cap) {
  std::string_view page(pagePath);
  size_t slash = LastPathSeparator(page);
  size_t dot = page.find_last_of('.');
  // A dot before the last separator belongs to a directory: "/a.b/page" has its dot at 2 and slash
  // at 4, so "ini" gives "/a.b/page.ini".
  bool dotInName = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string_view stem = dotInName ? page.substr(0, dot) : page;
  // The result can outgrow the page path: "/x.h" with "ini" needs 2 + 1 + 3 + 1 = 7 bytes, not 5.
  size_t need = stem.size() + 1 + std::strlen(extension) + 1;
  if (cap == 0 || need > cap) {
    if (cap) out[0] = '\0';
    return false;
  }
  CopyText(out, cap, stem);
  AppendText(out, cap, ".");
  AppendText(out, cap, extension);
  return true;
}

bool MakePagePaths(std::string_view path, PagePaths* paths) {
  if (path.size() >= PATH_SIZE) return false;
  CopyText(paths->page, path);
  const char* page = paths->page.data();
  return MakeSidePath(page, "ini", paths->ini.data(), PATH_SIZE) &&
         MakeSidePath(page, "log", paths->log.data(), PATH_SIZE) &&
         MakeSidePath(page, "err", paths->err.data(), PATH_SIZE);
}

namespace {

// 64 bits that no other request's name shares: from the system's random source, or, should
// that fail, from the clocks (the process's own number still tells its requests apart).
uint64_t UnguessableBits() {
  uint64_t bits = 0;
  if (FillFromSystemRandom(&bits, sizeof bits)) return bits;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  return uint64_t(now) * 0x9E3779B97F4A7C15ull ^ uint64_t(tick);
}

std::atomic<uint64_t> g_headerFileNumber{0};

}  // namespace

void MakeHeaderFileName(char* out, size_t cap) {
  // Keeps the increment's own result, as a later read could see another thread's number.
  const uint64_t number = ++g_headerFileNumber;
  FormatText(out, cap, "%s" PATH_SEPARATOR_TEXT "%08" PRIX64 "-%u-%016" PRIX64 ".TMP",
             g_Settings.TempDir.data(), number, CurrentProcessId(), UnguessableBits());
}
