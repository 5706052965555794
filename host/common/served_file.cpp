#include "common/served_file.h"

#include <strings.h>

namespace quivex {
namespace {

bool HasSideExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = name.substr(dot + 1);
  for (std::string_view side : {"ini", "log", "err", "tmp"})
    if (extension.size() == side.size() &&
        strncasecmp(extension.data(), side.data(), side.size()) == 0)
      return true;
  return false;
}

}  // namespace

bool IsSideFileName(std::string_view name) {
  // The lock file that the Windows INI writes keep beside the files they change.
  constexpr std::string_view lockFile = "Quivex.lck";
  if (name.size() == lockFile.size() &&
      strncasecmp(name.data(), lockFile.data(), lockFile.size()) == 0)
    return true;
  if (HasSideExtension(name)) return true;
  // The temporary copy of an atomic replace: "." + the file's name + "." + a suffix.
  size_t dot = name.rfind('.');
  return name.size() > 1 && name[0] == '.' && dot > 1 && HasSideExtension(name.substr(1, dot - 1));
}

}  // namespace quivex
