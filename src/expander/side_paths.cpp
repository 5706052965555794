/*
 * Derives the path of a file beside the page by replacing the page name's extension, or appending
 * one.
 */
#include "expander/side_paths.h"

#include <cstring>
#include <string_view>

#include "platform/paths.h"
#include "platform/text.h"

bool MakeSidePath(const char* pagePath, const char* extension, char* out, size_t cap) {
  std::string_view page(pagePath);
  size_t slash = LastPathSeparator(page);
  size_t dot = page.find_last_of('.');
  // A dot before the last separator belongs to a directory: "a.b/page" with "ini" gives
  // "a.b/page.ini".
  bool dotInName = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string_view stem = dotInName ? page.substr(0, dot) : page;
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
