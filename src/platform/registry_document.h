#pragma once
// The parsed form of a registry file and the text edits that writes make. Internal to the
// platform layer (registry_parse.cpp, registry_file.cpp, registry.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct RegistryValue {
  std::string name;     // "" for the key's default value ("@")
  uint32_t type = 0;
  std::string data;     // strings as UTF-8 with their NULs
  size_t lineStart = 0, lineEnd = 0;  // the lines that hold it (continuations included)
};

struct RegistryKeyRecord {
  int root = 0;          // 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE
  std::string path;      // below the root, parts joined by '\', as first written
  std::vector<RegistryValue> values;  // in file order; a repeated name replaces the data
  size_t insertAt = 0;   // where a new value goes: after the key's last section's last line
};

struct RegistryDocument {
  std::string text;      // as UTF-8; every offset above points into it
  bool unicode = true;   // "Windows Registry Editor Version 5.00": hex(1/2/7) are UTF-16LE
  std::string_view eol = "\n";
  std::vector<RegistryKeyRecord> keys;
  std::unordered_map<std::string, size_t> index;   // KeyId -> keys[]
  std::unordered_set<std::string> existing;        // KeyId of every key and its ancestors

  const RegistryKeyRecord* Find(int root, std::string_view path) const;
  bool Exists(int root, std::string_view path) const;
};

struct RegistryMalformedLine {
  size_t line = 0;       // 1-based, the first physical line
  std::string text;
};

// The look-up form of a key: root digit, '\', the path in lower case.
std::string KeyId(int root, std::string_view path);
// Parts separated by '\' with empty parts dropped; false for a part that cannot be
// written as one (holding a line break or NUL).
bool NormalizeKeyPath(std::string_view path, std::string* out);
const char* RootName(int root);

// Parses the bytes of a registry file (UTF-8, or UTF-16LE with its byte order mark).
// Malformed lines are skipped and listed.
std::shared_ptr<const RegistryDocument> ParseRegistryText(std::string_view bytes,
                                                          std::vector<RegistryMalformedLine>* malformed);

// The text of a new registry file holding the web server's own keys.
std::string DefaultRegistryText();

// Text edits. False when the name or value cannot be written.
bool RegistryTextWithKey(const RegistryDocument& doc, int root, std::string_view path,
                         std::string* out);
bool RegistryTextWithValue(const RegistryDocument& doc, int root, std::string_view path,
                           std::string_view name, uint32_t type, std::string_view data,
                           std::string* out);

// The registry file as it is now (registry_file.cpp): created with the default keys when
// missing, re-read when another process has changed it, an empty registry when it can be
// neither read nor created. Malformed lines are reported once each through the sink.
std::shared_ptr<const RegistryDocument> CurrentRegistry();

// True while the registry is in read-only use (SetRegistryReadOnly).
bool RegistryIsReadOnly();

// One atomic, serialised change: edit gets the current document and gives the new text
// (false: nothing to write). True when the file was written.
bool UpdateRegistry(bool (*edit)(const RegistryDocument& doc, const void* arg, std::string* out),
                    const void* arg);
