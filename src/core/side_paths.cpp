/*
 * Builds file names in caller-owned buffers. MakePagePaths stores the page path first, then
 * MakeSidePath derives each side path from that copy, measuring before it writes.
 */
#include "core/side_paths.h"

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
  // A dot before the last separator belongs to a directory: a.b/page becomes a.b/page.ini, not
  // a.ini.
  bool dotInName = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string_view stem = dotInName ? page.substr(0, dot) : page;
  // The two ones are the dot and the NUL: page.htm with ini needs 4 + 1 + 3 + 1 = 9 bytes.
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
  // Stops at the first path that does not fit, leaving the later buffers unwritten.
  return MakeSidePath(page, "ini", paths->ini.data(), PATH_SIZE) &&
         MakeSidePath(page, "log", paths->log.data(), PATH_SIZE) &&
         MakeSidePath(page, "err", paths->err.data(), PATH_SIZE);
}

void MakeHeaderFileName(const void* owner, char* out, size_t cap) {
  FormatText(out, cap, "%s" PATH_SEPARATOR_TEXT "%08" PRIXPTR "-%u.TMP",
             g_Settings.TempDir.data(), reinterpret_cast<uintptr_t>(owner), CurrentProcessId());
}
