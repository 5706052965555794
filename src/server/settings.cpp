// The load step of the process-wide Settings: defaults first, then the web server's key,
// its Parameters key and the product key below it. Every value has a default, so the
// module works with an empty registry.
#include "server/settings.h"

#include <cstring>
#include <string_view>

#include "platform/net.h"
#include "platform/registry.h"
#include "platform/temp_dir.h"
#include "platform/text.h"
#include "server/report.h"

Settings g_Settings;

namespace {

constexpr const char* DEFAULT_LOAD_FILE = "Default.htm";
constexpr const char* DEFAULT_ADMIN_EMAIL = "webmaster@localhost";
constexpr const char* DEFAULT_ADMIN_NAME = "Administrator";
constexpr const char* DEFAULT_EXPANDABLE = ".htm,.html,.stm,.shtm,.shtml";
constexpr const char* DEFAULT_UNEXPANDABLE = ".exe,.dll,.asp";
constexpr size_t SKIP_DIRECTORIES_VALUE_SIZE = 4096;  // 4095 characters and the NUL
constexpr int32_t DEFAULT_MAX_SCRIPT_SECONDS = 30;

// Reads a string value with the field's capacity as the buffer size; the type is not
// asked for. False when the value is absent or does not fit. The result is always
// terminated within the field, whatever the data held.
template <size_t N>
bool ReadString(RegistryKey key, const char* name, std::array<char, N>& field) {
  std::array<char, N> data{};
  uint32_t size = N;
  if (!key || !RegistryQueryValue(key, name, nullptr, data.data(), &size)) return false;
  data[N - 1] = '\0';
  field = data;
  return true;
}

template <size_t N>
void ReadStringOr(RegistryKey key, const char* name, std::array<char, N>& field,
                  const char* def) {
  if (!ReadString(key, name, field)) CopyText(field, def);
}

// Reads a 4-byte number value; false when it is absent or its data is longer.
bool ReadNumber(RegistryKey key, const char* name, int32_t* field) {
  int32_t data = 0;
  uint32_t size = sizeof data;
  if (!key || !RegistryQueryValue(key, name, nullptr, &data, &size)) return false;
  *field = data;
  return true;
}

void ReadNumberOr(RegistryKey key, const char* name, int32_t* field, int32_t def) {
  if (!ReadNumber(key, name, field)) *field = def;
}

void SetDefaultDigits(std::array<std::array<char, 128>, 10>& digits) {
  for (int d = 0; d < 10; ++d) FormatText(digits[d].data(), digits[d].size(), "/%d.gif", d);
}

// Step 3: the state every field has before the registry is read.
void SetDefaults(Settings& s) {
  CopyText(s.DefaultLoadFile, DEFAULT_LOAD_FILE);
  CopyText(s.AdminEmail, DEFAULT_ADMIN_EMAIL);
  CopyText(s.AdminName, DEFAULT_ADMIN_NAME);
  for (auto& entry : s.SkipDirectories) entry.fill('\0');
  s.iSkipDirectories = 0;
  s.S404Reply.fill('\0');
  s.D404Reply.fill('\0');
  s.TempDir.fill('\0');
  CopyText(s.TagStart, "%");
  CopyText(s.TagEnd, "%");
  CopyText(s.IgnoreAddress, "0.0.0.0");
  CopyText(s.ExpandableExtensions, DEFAULT_EXPANDABLE);
  CopyText(s.UnexpandableExtensions, DEFAULT_UNEXPANDABLE);
  CopyText(s.DateFormat, "%A, %B %d, %Y.");
  CopyText(s.TimeFormat, "%H:%M:%S");
  s.DigitCnt = 5;
  SetDefaultDigits(s.Digits);
  s.MaxLogFileSize = 64;
  s.ExpandByDefault = 1;
  s.ExpandDefaultPages = 1;
  s.ExpandOtherPages = 1;
  s.GenerateLogs = 1;
  s.GenerateErrFiles = 1;
  s.Log404Errors = 0;
  CopyText(s.CmdStart, "{");
  CopyText(s.CmdEnd, "}");
  s.ExecuteByDefault = 0;
  s.MaxLoop = 64;
  s.MaxScriptSeconds = DEFAULT_MAX_SCRIPT_SECONDS;
  s.hProductKey = s.hSubroutinesKey = s.hVariablesKey = s.hTagsKey = nullptr;
}

// The value is upper-cased, then cut at every ',' into at most 16 entries, left to right;
// entries beyond the 16th are ignored and each entry is cut to 255 characters.
void SplitSkipDirectories(Settings& s, char* value) {
  AsciiUpperInPlace(value);
  std::string_view rest(value);
  s.iSkipDirectories = 0;
  while (s.iSkipDirectories < MAX_SKIP_DIRECTORIES) {
    size_t comma = rest.find(',');
    auto& slot = s.SkipDirectories[size_t(s.iSkipDirectories++)];
    slot.fill('\0');
    CopyText(slot, rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

void ReadSkipDirectories(Settings& s, RegistryKey product) {
  char value[SKIP_DIRECTORIES_VALUE_SIZE] = {};
  uint32_t size = sizeof value;
  if (!RegistryQueryValue(product, "SkipDirectories", nullptr, value, &size)) return;
  value[sizeof value - 1] = '\0';
  SplitSkipDirectories(s, value);
}

void ReadTempDir(Settings& s, RegistryKey product) {
  if (ReadString(product, "TempDir", s.TempDir)) return;
  if (!GetPrivateTempDir(s.TempDir.data(), s.TempDir.size())) s.TempDir.fill('\0');
}

void ReadDigits(Settings& s, RegistryKey product) {
  RegistryKey digits = nullptr;
  if (!RegistryCreateKey(product, "Digits", &digits) || !digits) return;
  for (int d = 0; d < 10; ++d) {
    char name[2] = {char('0' + d), '\0'};
    char def[8];
    FormatText(def, sizeof def, "/%d.gif", d);
    ReadStringOr(digits, name, s.Digits[size_t(d)], def);
  }
  RegistryCloseKey(digits);
}

// Step 5: the three values of the web server's Parameters key.
void ReadParameters(Settings& s, RegistryKey server) {
  RegistryKey parameters = nullptr;
  if (!RegistryOpenKey(server, PARAMETERS_SUBKEY, false, &parameters) || !parameters) {
    ReportMessage(MSG_ERROR, 200,
                  "RegOpenKeyEx(W3SVC\\Parameters) failed - check your IIS installation",
                  nullptr, nullptr, nullptr, 0);
    return;
  }
  ReadStringOr(parameters, "Default Load File", s.DefaultLoadFile, DEFAULT_LOAD_FILE);
  ReadStringOr(parameters, "AdminEmail", s.AdminEmail, DEFAULT_ADMIN_EMAIL);
  ReadStringOr(parameters, "AdminName", s.AdminName, DEFAULT_ADMIN_NAME);
  RegistryCloseKey(parameters);
}

RegistryKey OpenOrCreate(RegistryKey parent, const char* name) {
  RegistryKey key = nullptr;
  if (!RegistryCreateKey(parent, name, &key)) return nullptr;
  return key;
}

// Step 7, in the order the values are read.
void ReadProductValues(Settings& s, RegistryKey product) {
  ReadSkipDirectories(s, product);
  ReadStringOr(product, "S404Reply", s.S404Reply, "");
  ReadStringOr(product, "D404Reply", s.D404Reply, "");
  ReadTempDir(s, product);
  ReadStringOr(product, "TagStart", s.TagStart, "%");
  ReadStringOr(product, "TagEnd", s.TagEnd, "%");
  ReadStringOr(product, "IgnoreAddress", s.IgnoreAddress, "0.0.0.0");
  ReadStringOr(product, "ExpandableExtensions", s.ExpandableExtensions, DEFAULT_EXPANDABLE);
  ReadStringOr(product, "UnexpandableExtensions", s.UnexpandableExtensions,
               DEFAULT_UNEXPANDABLE);
  ReadStringOr(product, "DateFormat", s.DateFormat, "%A, %B %d, %Y.");
  ReadStringOr(product, "TimeFormat", s.TimeFormat, "%H:%M:%S");
  ReadNumberOr(product, "DigitCnt", &s.DigitCnt, 5);
  ReadDigits(s, product);
  ReadNumberOr(product, "MaxLogFileSize", &s.MaxLogFileSize, 64);
  ReadNumberOr(product, "ExpandByDefault", &s.ExpandByDefault, 1);
  ReadNumberOr(product, "ExpandDefaultPages", &s.ExpandDefaultPages, 1);
  ReadNumberOr(product, "ExpandOtherPages", &s.ExpandOtherPages, 1);
  ReadNumberOr(product, "GenerateLogs", &s.GenerateLogs, 1);
  ReadNumberOr(product, "GenerateErrFiles", &s.GenerateErrFiles, 1);
  ReadNumberOr(product, "Log404Errors", &s.Log404Errors, 1);  // absent: 1, not step 3's 0
  ReadStringOr(product, "CmdStart", s.CmdStart, "{");
  ReadStringOr(product, "CmdEnd", s.CmdEnd, "}");
  ReadNumberOr(product, "ExecuteByDefault", &s.ExecuteByDefault, 0);
  ReadNumberOr(product, "MaxLoop", &s.MaxLoop, 64);
  ReadNumberOr(product, "MaxScriptSeconds", &s.MaxScriptSeconds, DEFAULT_MAX_SCRIPT_SECONDS);
}

// Steps 6 and 7: the product key and the subkeys kept open for the process's life.
void ReadProductKey(Settings& s, RegistryKey server) {
  s.hProductKey = OpenOrCreate(server, PRODUCT_SUBKEY);
  if (!s.hProductKey) {
    ReportMessage(MSG_WARNING, 102, "RegCreateKeyEx(W3SVC\\Quivex) failed - using defaults",
                  nullptr, nullptr, nullptr, 0);
    return;
  }
  s.hSubroutinesKey = OpenOrCreate(s.hProductKey, "Subroutines");
  s.hVariablesKey = OpenOrCreate(s.hProductKey, "Variables");
  s.hTagsKey = OpenOrCreate(s.hProductKey, "Tags");
  ReadProductValues(s, s.hProductKey);
}

void ReadRegistry(Settings& s) {
  RegistryKey server = nullptr;
  if (!RegistryOpenKey(HKEY_LOCAL_MACHINE, SERVER_KEY, false, &server) || !server) {
    ReportMessage(MSG_ERROR, 201, "RegOpenKeyEx(W3SVC) failed", nullptr, nullptr, nullptr, 0);
    return;
  }
  ReadParameters(s, server);
  ReadProductKey(s, server);
  RegistryCloseKey(server);
}

}  // namespace

void LoadSettings() {
  Settings& s = g_Settings;
  RegisterProductEventSource();
  if (!GetLocalHostName(s.HostName.data(), s.HostName.size()) || s.HostName[0] == '\0')
    CopyText(s.HostName, "localhost");
  SetDefaults(s);
  ReadRegistry(s);
  AsciiUpperInPlace(s.ExpandableExtensions.data());
  AsciiUpperInPlace(s.UnexpandableExtensions.data());
  AsciiUpperInPlace(s.DefaultLoadFile.data());
}
