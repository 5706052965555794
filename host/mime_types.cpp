/*
 * Looks up a content type by the text after the path's last dot, ignoring case, and falls back to
 * application/octet-stream.
 */
#include "mime_types.h"

#include <array>
#include <strings.h>
#include <utility>

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> TYPES = {{
    {".htm", "text/html"},        {".html", "text/html"},
    {".stm", "text/html"},        {".shtm", "text/html"},
    {".shtml", "text/html"},      {".txt", "text/plain"},
    {".css", "text/css"},         {".js", "text/javascript"},
    {".json", "application/json"}, {".xml", "text/xml"},
    {".gif", "image/gif"},        {".png", "image/png"},
    {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
    {".ico", "image/x-icon"},     {".svg", "image/svg+xml"},
}};
}  // namespace

std::string_view ContentTypeOf(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in "/a.b/readme" the dot is at 2 and the
  // slash at 4, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string_view ext = path.substr(dot);
  for (const auto& [suffix, type] : TYPES)
    if (suffix.size() == ext.size() && strncasecmp(suffix.data(), ext.data(), ext.size()) == 0)
      return type;
  return "application/octet-stream";
}
