// Registry keys and values: handles, queries, enumeration and writes.
#include "platform/registry.h"

#include <cstring>
#include <string>

#include "platform/registry_document.h"
#include "platform/text.h"

// A key named by its root and path, so that it survives rewrites of the file.
struct RegistryKeyHandle {
  int root = 0;
  std::string path;
  // SetData checks this before any edit; queries ignore it.
  bool writable = false;
  bool isRoot = false;
};

// The roots are static objects with an empty path; isRoot keeps RegistryCloseKey from deleting
// them.
static RegistryKeyHandle g_roots[3] = {{0, "", true, true}, {1, "", true, true}, {2, "", true, true}};
RegistryKey const HKEY_CLASSES_ROOT = &g_roots[0];
RegistryKey const HKEY_CURRENT_USER = &g_roots[1];
RegistryKey const HKEY_LOCAL_MACHINE = &g_roots[2];

namespace {

// Joins the parent's path and the normalized subKey. A null or empty subKey names the parent
// itself. "B" under "A" gives "A\B", and under a root just "B", without a leading backslash.
bool SubKeyPath(RegistryKey parent, const char* subKey, std::string* path) {
  std::string below;
  if (!parent || !NormalizeKeyPath(subKey ? subKey : "", &below)) return false;
  *path = parent->path;
  if (!below.empty()) {
    if (!path->empty()) path->push_back('\\');
    *path += below;
  }
  return true;
}

// The handle is allocated on the heap and belongs to the caller until RegistryCloseKey.
RegistryKey NewHandle(int root, std::string path, bool writable) {
  return new RegistryKeyHandle{root, std::move(path), writable, false};
}

// Argument of AddKey, passed through UpdateRegistry as an untyped pointer. It borrows the path,
// which must stay alive during the update.
struct KeyEdit {
  int root;
  const std::string* path;
};

bool AddKey(const RegistryDocument& doc, const void* arg, std::string* out) {
  const KeyEdit* e = static_cast<const KeyEdit*>(arg);
  return RegistryTextWithKey(doc, e->root, *e->path, out);
}

struct ValueEdit {
  RegistryKey key;
  std::string_view name;
  uint32_t type;
  std::string_view data;
};

// Refusing a key that no longer exists keeps a write through an old handle from bringing it back.
bool SetValue(const RegistryDocument& doc, const void* arg, std::string* out) {
  const ValueEdit* e = static_cast<const ValueEdit*>(arg);
  if (!doc.Exists(e->key->root, e->key->path)) return false;  // removed meanwhile
  return RegistryTextWithValue(doc, e->key->root, e->key->path, e->name, e->type, e->data, out);
}

// A null name means the value with the empty name. The result points into the key's record, so the
// caller must keep the document alive while using it.
const RegistryValue* FindValue(const RegistryKeyRecord* key, const char* name) {
  if (!key) return nullptr;
  std::string_view wanted = name ? name : "";
  for (const RegistryValue& v : key->values)
    if (AsciiEqualNoCase(v.name, wanted)) return &v;
  return nullptr;
}

// Gives data into a buffer of *size bytes; *size becomes the data size either way.
bool GiveData(const std::string& data, void* out, uint32_t* size) {
  // The size is stored before the fit test, so a caller can retry with enough room: 10 bytes of
  // data for a 4-byte buffer give false, *size = 10 and nothing copied.
  if (!size) return out == nullptr;
  uint32_t room = *size;
  *size = uint32_t(data.size());
  if (!out) return true;  // a size query
  if (data.size() > room) return false;
  std::memcpy(out, data.data(), data.size());
  return true;
}

bool SetData(RegistryKey key, const char* name, uint32_t type, std::string_view data) {
  if (!key || !key->writable || key->path.empty()) return false;  // roots hold no values
  ValueEdit edit{key, name ? name : "", type, data};
  return UpdateRegistry(SetValue, &edit);
}

}  // namespace

// The result is cleared first, so a failed open leaves null. The handle keeps only root and path,
// so later calls look the key up again and fail if it has gone.
bool RegistryOpenKey(RegistryKey parent, const char* subKey, bool forWrite, RegistryKey* result) {
  if (result) *result = nullptr;
  std::string path;
  if (!result || !SubKeyPath(parent, subKey, &path)) return false;
  if (!CurrentRegistry()->Exists(parent->root, path)) return false;
  *result = NewHandle(parent->root, std::move(path), forWrite);
  return true;
}

bool RegistryCreateKey(RegistryKey parent, const char* subKey, RegistryKey* result) {
  if (result) *result = nullptr;
  std::string path;
  if (!result || !SubKeyPath(parent, subKey, &path)) return false;
  if (!CurrentRegistry()->Exists(parent->root, path)) {
    // With a read-only registry the missing key still yields a handle, but not a writable one:
    // queries through it fail while the key is absent, and SetData rejects writes.
    if (RegistryIsReadOnly()) {
      *result = NewHandle(parent->root, std::move(path), false);
      return true;
    }
    KeyEdit edit{parent->root, &path};
    // The second Exists test confirms that the key is there in the current registry before a
    // writable handle is given out.
    if (!UpdateRegistry(AddKey, &edit) || !CurrentRegistry()->Exists(parent->root, path))
      return false;
  }
  *result = NewHandle(parent->root, std::move(path), true);
  return true;
}

void RegistryCloseKey(RegistryKey key) {
  if (key && !key->isRoot) delete key;
}

bool RegistryQueryValue(RegistryKey key, const char* name, uint32_t* type, void* data,
                        uint32_t* size) {
  if (!key) return false;
  // Held until the return, because v points into this document.
  auto doc = CurrentRegistry();
  if (!doc->Exists(key->root, key->path)) return false;
  const RegistryValue* v = FindValue(doc->Find(key->root, key->path), name);
  if (!v) return false;
  if (type) *type = v->type;
  return GiveData(v->data, data, size);
}

bool RegistryEnumValue(RegistryKey key, uint32_t index, char* name, uint32_t* nameSize,
                       uint32_t* type, void* data, uint32_t* dataSize) {
  if (!key || !name || !nameSize) return false;
  auto doc = CurrentRegistry();
  const RegistryKeyRecord* record = doc->Find(key->root, key->path);
  // Past the last value the call fails with *nameSize unchanged. Each call reads the current
  // registry, so an edit between calls can shift the indexes.
  if (!record || index >= record->values.size()) return false;
  const RegistryValue& v = record->values[index];
  uint32_t room = *nameSize;
  *nameSize = uint32_t(v.name.size());
  if (type) *type = v.type;
  // Done before the name's fit is tested, so one failed call reports both sizes.
  bool dataFits = GiveData(v.data, data, dataSize);
  if (v.name.size() + 1 > room || !dataFits) return false;
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  return true;
}

bool RegistrySetString(RegistryKey key, const char* name, const char* text) {
  std::string data(text ? text : "");
  // The terminator is part of the stored data, so "on" takes 3 bytes and null text takes 1.
  data.push_back('\0');
  return SetData(key, name, REG_SZ, data);
}

bool RegistrySetNumber(RegistryKey key, const char* name, uint32_t number) {
  // Least significant byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34
  // 12.
  char bytes[4] = {char(number & 0xFF), char((number >> 8) & 0xFF), char((number >> 16) & 0xFF),
                   char(number >> 24)};
  return SetData(key, name, REG_DWORD, std::string_view(bytes, 4));
}
