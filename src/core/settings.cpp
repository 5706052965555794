// The load step of the process-wide Settings: defaults first, then the web server's key,
// its Parameters key and the product key below it. Every value has a default, so the
// module works with an empty registry. One table lists the values; the defaults and the
// reads are both made from it.
#include "core/settings.h"

#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/report.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/temp_dir.h"
#include "platform/text.h"

Settings g_Settings;

namespace {

bool g_inspectOnly = false;  // LoadSettings for SettingsUse::Inspect

constexpr size_t SKIP_DIRECTORIES_VALUE_SIZE = 4096;  // 4095 characters and the NUL
constexpr size_t MAX_TEXT_SETTING = 256;              // the largest text field

// The key a value stands in: the web server's Parameters key or the product key.
enum class Key { Parameters, Product };

// How a value is read, and what an absent value gives (absent: missing, or its data
// longer than the field; the registry type is never asked for).
enum class Kind {
  Text,            // a string of the field's capacity; absent: the default
  Number,          // 4 bytes of number data; absent: the row's whenAbsent
  TempDirectory,   // a Text whose absence gives the user's private temporary directory
  DirectoryList,   // SkipDirectories: when present, upper-cased and cut at every ','
  DigitImages,     // the subkey Digits, values "0" to "9"; absent: "/0.gif" to "/9.gif"
};

struct SettingRow {
  const char* name;  // the registry value (or subkey) name
  Key key;
  Kind kind;
  char* (*text)(Settings&);  // a text field of `capacity` bytes, terminator included
  size_t capacity;
  const char* textDefault;
  int32_t* (*number)(Settings&);
  int32_t numberDefault;     // before the registry is read
  int32_t whenAbsent;        // a number whose value is absent
  bool upperCase;            // upper-cased once loaded
};

template <auto Field>
using FieldType = std::remove_reference_t<decltype(std::declval<Settings&>().*Field)>;

template <auto Field>
constexpr SettingRow TextRow(const char* name, Key key, Kind kind, const char* def, bool upper) {
  static_assert(std::tuple_size_v<FieldType<Field>> <= MAX_TEXT_SETTING);
  return {name, key, kind, [](Settings& s) { return (s.*Field).data(); },
          std::tuple_size_v<FieldType<Field>>, def, nullptr, 0, 0, upper};
}

template <auto Field>
constexpr SettingRow Text(const char* name, Key key, const char* def, bool upper = false) {
  return TextRow<Field>(name, key, Kind::Text, def, upper);
}

template <auto Field>
constexpr SettingRow Number(const char* name, int32_t def, int32_t whenAbsent) {
  return {name, Key::Product, Kind::Number, nullptr, 0, nullptr,
          [](Settings& s) { return &(s.*Field); }, def, whenAbsent, false};
}
template <auto Field>
constexpr SettingRow Number(const char* name, int32_t def) {
  return Number<Field>(name, def, def);
}

constexpr SettingRow Special(const char* name, Kind kind) {
  return {name, Key::Product, kind, nullptr, 0, nullptr, nullptr, 0, 0, false};
}

constexpr bool UPPER = true;
// The extension lists are compared with file names as the file system compares them
// (page_rule.cpp): upper-cased where names ignore case, kept as written where they do not,
// so that ".htm" names page.htm and not page.HTM on POSIX.
constexpr bool UPPER_AS_FILE_NAMES = FILE_NAMES_IGNORE_CASE;

// The settings in the order they are read.
constexpr SettingRow kSettings[] = {
    Text<&Settings::DefaultLoadFile>("Default Load File", Key::Parameters, "Default.htm", UPPER),
    Text<&Settings::AdminEmail>("AdminEmail", Key::Parameters, "webmaster@localhost"),
    Text<&Settings::AdminName>("AdminName", Key::Parameters, "Administrator"),
    Special("SkipDirectories", Kind::DirectoryList),
    Text<&Settings::S404Reply>("S404Reply", Key::Product, ""),
    Text<&Settings::D404Reply>("D404Reply", Key::Product, ""),
    TextRow<&Settings::TempDir>("TempDir", Key::Product, Kind::TempDirectory, "", false),
    Text<&Settings::TagStart>("TagStart", Key::Product, "%"),
    Text<&Settings::TagEnd>("TagEnd", Key::Product, "%"),
    Text<&Settings::IgnoreAddress>("IgnoreAddress", Key::Product, "0.0.0.0"),
    Text<&Settings::ExpandableExtensions>("ExpandableExtensions", Key::Product,
                                          ".htm,.html,.stm,.shtm,.shtml",
                                          UPPER_AS_FILE_NAMES),
    Text<&Settings::UnexpandableExtensions>("UnexpandableExtensions", Key::Product,
                                            ".exe,.dll,.asp", UPPER_AS_FILE_NAMES),
    Text<&Settings::DateFormat>("DateFormat", Key::Product, "%A, %B %d, %Y."),
    Text<&Settings::TimeFormat>("TimeFormat", Key::Product, "%H:%M:%S"),
    Number<&Settings::DigitCnt>("DigitCnt", 5),
    Special("Digits", Kind::DigitImages),
    Number<&Settings::MaxLogFileSize>("MaxLogFileSize", 64),
    Number<&Settings::ExpandByDefault>("ExpandByDefault", 1),
    Number<&Settings::ExpandDefaultPages>("ExpandDefaultPages", 1),
    Number<&Settings::ExpandOtherPages>("ExpandOtherPages", 1),
    Number<&Settings::GenerateLogs>("GenerateLogs", 1),
    Number<&Settings::GenerateErrFiles>("GenerateErrFiles", 1),
    // An absent value reports missing pages; without a product key they are not reported.
    Number<&Settings::Log404Errors>("Log404Errors", 0, 1),
    Text<&Settings::CmdStart>("CmdStart", Key::Product, "{"),
    Text<&Settings::CmdEnd>("CmdEnd", Key::Product, "}"),
    Number<&Settings::ExecuteByDefault>("ExecuteByDefault", 0),
    Number<&Settings::MaxLoop>("MaxLoop", 64),
    Number<&Settings::MaxScriptSeconds>("MaxScriptSeconds", 30),
};

// Reads a string value with the field's capacity as the buffer size; the type is not
// asked for. False when the value is absent or does not fit. The result is always
// terminated within the field, whatever the data held.
bool ReadText(RegistryKey key, const char* name, char* field, size_t capacity) {
  std::array<char, MAX_TEXT_SETTING> data{};
  uint32_t size = uint32_t(capacity);
  if (!key || !RegistryQueryValue(key, name, nullptr, data.data(), &size)) return false;
  data[capacity - 1] = '\0';
  std::memcpy(field, data.data(), capacity);
  return true;
}

// Reads a 4-byte number value; false when it is absent or its data is longer.
bool ReadNumber(RegistryKey key, const char* name, int32_t* field) {
  int32_t data = 0;
  uint32_t size = sizeof data;
  if (!key || !RegistryQueryValue(key, name, nullptr, &data, &size)) return false;
  *field = data;
  return true;
}

void SetDefaultDigits(Settings& s) {
  for (int d = 0; d < 10; ++d) {
    auto& image = s.Digits[size_t(d)];
    DefaultDigitImage(d, image.data(), image.size());
  }
}

// Step 3: the state of a field before the registry is read.
void SetDefault(const SettingRow& row, Settings& s) {
  switch (row.kind) {
    case Kind::Text:
    case Kind::TempDirectory: {
      char* field = row.text(s);
      std::memset(field, 0, row.capacity);
      CopyText(field, row.capacity, row.textDefault);
      break;
    }
    case Kind::Number: *row.number(s) = row.numberDefault; break;
    case Kind::DirectoryList:
      for (auto& entry : s.SkipDirectories) entry.fill('\0');
      s.iSkipDirectories = 0;
      break;
    case Kind::DigitImages: SetDefaultDigits(s); break;
  }
}

// The value is upper-cased, then cut at every ',' into at most 16 entries, left to right;
// entries beyond the 16th are ignored and each entry is cut to 255 characters.
void SplitSkipDirectories(Settings& s, char* value) {
  SystemUpperInPlace(value);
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

void ReadSkipDirectories(Settings& s, RegistryKey product, const char* name) {
  char value[SKIP_DIRECTORIES_VALUE_SIZE] = {};
  uint32_t size = sizeof value;
  if (!RegistryQueryValue(product, name, nullptr, value, &size)) return;
  value[sizeof value - 1] = '\0';
  SplitSkipDirectories(s, value);
}

void ReadDigits(Settings& s, RegistryKey product, const char* subkey) {
  RegistryKey digits = nullptr;
  if (!RegistryCreateKey(product, subkey, &digits) || !digits) return;
  for (int d = 0; d < 10; ++d) {
    char name[2] = {char('0' + d), '\0'};
    auto& field = s.Digits[size_t(d)];
    if (!ReadText(digits, name, field.data(), field.size()))
      DefaultDigitImage(d, field.data(), field.size());
  }
  RegistryCloseKey(digits);
}

// Step 7 for one row: the value, or what its absence gives.
void ReadValue(const SettingRow& row, Settings& s, RegistryKey key) {
  switch (row.kind) {
    case Kind::Text:
      if (!ReadText(key, row.name, row.text(s), row.capacity))
        CopyText(row.text(s), row.capacity, row.textDefault);
      break;
    case Kind::Number:
      if (!ReadNumber(key, row.name, row.number(s))) *row.number(s) = row.whenAbsent;
      break;
    case Kind::TempDirectory:
      if (ReadText(key, row.name, row.text(s), row.capacity)) break;
      if (g_inspectOnly || !GetPrivateTempDir(row.text(s), row.capacity))
        std::memset(row.text(s), 0, row.capacity);
      break;
    case Kind::DirectoryList: ReadSkipDirectories(s, key, row.name); break;
    case Kind::DigitImages: ReadDigits(s, key, row.name); break;
  }
}

void ReadValues(Settings& s, Key key, RegistryKey handle) {
  for (const SettingRow& row : kSettings)
    if (row.key == key) ReadValue(row, s, handle);
}

// Step 5: the values of the web server's Parameters key.
void ReadParameters(Settings& s, RegistryKey server) {
  RegistryKey parameters = nullptr;
  if (!RegistryOpenKey(server, PARAMETERS_SUBKEY, false, &parameters) || !parameters) {
    ReportMessage(MSG_ERROR, 200,
                  "RegOpenKeyEx(W3SVC\\Parameters) failed - check your IIS installation",
                  nullptr, nullptr, nullptr, 0);
    return;
  }
  ReadValues(s, Key::Parameters, parameters);
  RegistryCloseKey(parameters);
}

RegistryKey OpenOrCreate(RegistryKey parent, const char* name) {
  RegistryKey key = nullptr;
  if (!RegistryCreateKey(parent, name, &key)) return nullptr;
  return key;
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
  ReadValues(s, Key::Product, s.hProductKey);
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

void DefaultDigitImage(int digit, char* out, size_t cap) {
  FormatText(out, cap, "/%d.gif", digit);
}

void LoadSettings(SettingsUse use) {
  g_inspectOnly = use == SettingsUse::Inspect;
  SetRegistryReadOnly(g_inspectOnly);
  Settings& s = g_Settings;
  RegisterProductEventSource();
  if (!GetLocalHostName(s.HostName.data(), s.HostName.size()) || s.HostName[0] == '\0')
    CopyText(s.HostName, "localhost");
  for (const SettingRow& row : kSettings) SetDefault(row, s);
  s.hProductKey = s.hSubroutinesKey = s.hVariablesKey = s.hTagsKey = nullptr;
  ReadRegistry(s);
  for (const SettingRow& row : kSettings)
    if (row.upperCase) SystemUpperInPlace(row.text(s));
}
