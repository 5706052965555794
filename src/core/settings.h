#pragma once
// The process-wide configuration, loaded once from the registry when the library is
// attached and read-only afterwards.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/registry.h"

// Registry locations, all below HKEY_LOCAL_MACHINE.
constexpr const char* SERVER_KEY = "SYSTEM\\CurrentControlSet\\Services\\W3SVC";
constexpr const char* PARAMETERS_SUBKEY = "Parameters";
constexpr const char* PRODUCT_SUBKEY = "Quivex";

constexpr int MAX_SKIP_DIRECTORIES = 16;

struct Settings {
  // From the server parameters key.
  std::array<char, 128> DefaultLoadFile;  // "Default Load File", upper-cased
  std::array<char, 64> AdminEmail;
  std::array<char, 64> AdminName;
  // From the product key.
  std::array<std::array<char, 256>, MAX_SKIP_DIRECTORIES> SkipDirectories;  // upper-cased
  int iSkipDirectories;  // entries in use, 0-16
  std::array<char, 256> S404Reply;
  std::array<char, 128> D404Reply;
  std::array<char, 128> TempDir;
  std::array<char, 16> TagStart;
  std::array<char, 16> TagEnd;
  std::array<char, 128> IgnoreAddress;
  // Comma-separated entries, each a whole extension; upper-cased on Windows, as written on
  // POSIX (file names there tell case apart).
  std::array<char, 128> ExpandableExtensions;
  std::array<char, 128> UnexpandableExtensions;
  std::array<char, 128> DateFormat;
  std::array<char, 128> TimeFormat;
  int32_t DigitCnt;
  std::array<std::array<char, 128>, 10> Digits;  // image address of each decimal digit
  int32_t MaxLogFileSize;
  int32_t ExpandByDefault;
  int32_t ExpandDefaultPages;
  int32_t ExpandOtherPages;
  int32_t GenerateLogs;
  int32_t GenerateErrFiles;
  int32_t Log404Errors;
  std::array<char, 16> CmdStart;
  std::array<char, 16> CmdEnd;
  int32_t ExecuteByDefault;
  int32_t MaxLoop;
  int32_t MaxScriptSeconds;  // wall-clock budget of one script run; 0 (or less): none
  // Prepared by the load step.
  std::array<char, 64> HostName;
  RegistryKey hProductKey;      // null when unavailable: nothing is configured there
  RegistryKey hSubroutinesKey;
  RegistryKey hVariablesKey;
  RegistryKey hTagsKey;
};

// The one instance. Written only by LoadSettings.
extern Settings g_Settings;

// The built-in image of a decimal digit, "/0.gif" to "/9.gif": the default of the Digits
// values, and the image of a digit whose page configuration names an empty one.
void DefaultDigitImage(int digit, char* out, size_t cap);

// What the settings are loaded for: serving pages (the registry file and the product's
// keys are created when missing, a private TempDir is made ready), or inspecting them
// (quivex lint), which changes nothing: the registry is read-only (see
// SetRegistryReadOnly) and TempDir is only what the registry names.
enum class SettingsUse { Serve, Inspect };

// The load step of the process-attach notification: event source, host name, defaults,
// then the registry. Tests call it again after pointing $QUIVEX_REGISTRY elsewhere.
void LoadSettings(SettingsUse use = SettingsUse::Serve);
