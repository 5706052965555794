// INI files named without a directory live beside the registry file.
#include "platform/ini_document.h"
#include "platform/registry.h"

bool DefaultProfileDirectory(std::string* dir) {
  std::string_view reg = RegistryFilePath();
  size_t slash = reg.rfind('/');
  if (slash == std::string_view::npos) return false;
  *dir = std::string(reg.substr(0, slash));
  return true;
}
