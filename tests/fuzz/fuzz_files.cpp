// INI and registry file texts of any bytes through their readers (and one write each, so
// that the writer meets the same text).
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_env.h"
#include "harnesses.h"
#include "platform/ini.h"
#include "platform/registry.h"

namespace {

// Section and key names worth asking for: the first ones the text itself contains, and a
// few fixed ones.
void ReadEveryKey(const IniSnapshot& snapshot, const char* section) {
  std::array<char, 4096> keys{};
  size_t length = snapshot.ReadKeys(section, keys.data(), keys.size());
  if (length >= keys.size()) __builtin_trap();
  std::array<char, 256> value{};
  for (const char* key = keys.data(); *key; key += std::strlen(key) + 1) {
    size_t got = snapshot.ReadString(section, key, "", value.data(), value.size());
    if (got >= value.size() || value[got] != '\0') __builtin_trap();
    snapshot.ReadInt(section, key, -1);
  }
}

}  // namespace

int FuzzIniReader(const uint8_t* data, size_t size) {
  std::string path = WriteFuzzFile("fuzz.ini", data, size);
  IniSnapshot snapshot = IniSnapshot::Load(path.c_str());
  for (const char* section : {"Config", "Log", "Tags", "Exec", "Variables", "", "a"})
    ReadEveryKey(snapshot, section);
  std::array<char, 8> small{};
  IniReadString("Config", "cTagStart", "%", small.data(), small.size(), path.c_str());

  // A written value never spans lines, so it can add no section and no key.
  std::array<char, 256> before{}, after{};
  size_t keysBefore = snapshot.ReadKeys("Injected", before.data(), before.size());
  IniWriteString("Access", "iCnt", "7\r\n[Injected]\r\nx=1", path.c_str());
  IniSnapshot rewritten = IniSnapshot::Load(path.c_str());
  size_t keysAfter = rewritten.ReadKeys("Injected", after.data(), after.size());
  if (keysAfter != keysBefore || std::memcmp(before.data(), after.data(), keysBefore) != 0)
    __builtin_trap();
  return 0;
}

int FuzzRegistryReader(const uint8_t* data, size_t size) {
  FuzzScratchDir();  // the registry file is the harness's own
  std::string path = WriteFuzzFile("registry.reg", data, size);
  static constexpr const char* kKeys[] = {
      "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex",
      "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex\\Tags",
      "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters", "A", "A\\B"};
  for (const char* name : kKeys) {
    RegistryKey key = nullptr;
    if (!RegistryOpenKey(HKEY_LOCAL_MACHINE, name, false, &key)) continue;
    std::array<char, 64> valueName{};
    std::array<unsigned char, 512> value{};
    for (uint32_t index = 0; index < 1000; ++index) {
      uint32_t nameSize = valueName.size(), dataSize = value.size(), type = 0;
      if (!RegistryEnumValue(key, index, valueName.data(), &nameSize, &type, value.data(),
                             &dataSize))
        break;
      if (nameSize >= valueName.size() || dataSize > value.size()) __builtin_trap();
    }
    RegistryCloseKey(key);
  }
  RegistryKey written = nullptr;
  if (RegistryCreateKey(HKEY_LOCAL_MACHINE, "A", &written)) {
    RegistrySetString(written, "s", "line\r\nnext");
    RegistrySetNumber(written, "n", 42);
    RegistryCloseKey(written);
  }
  return 0;
}
