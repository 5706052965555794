#include "lint/name_table.h"

#include <new>

#include "platform/text.h"

namespace {

uint64_t HashOf(std::string_view name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The base of a full name: the part before its index, in upper case.
std::string BaseText(std::string_view name) {
  std::string base(name.substr(0, name.find('[')));
  for (char& c : base) c = AsciiUpper(c);
  return base;
}

}  // namespace

uint32_t NameTable::Find(std::string_view name, uint64_t hash, size_t* slot) const {
  const size_t mask = slots_.size() - 1;
  for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
    const uint32_t entry = slots_[s];
    if (entry == 0) {
      *slot = s;
      return NONE;
    }
    if (hashes_[entry - 1] == uint32_t(hash) && Text(entry - 1) == name) return entry - 1;
  }
}

void NameTable::Grow() {
  std::vector<uint32_t> slots(slots_.empty() ? 64 : slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (uint32_t id = 0; id < Size(); ++id) {
    size_t s = size_t(HashOf(Text(id))) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = id + 1;
  }
  slots_.swap(slots);
}

uint32_t NameTable::Add(std::string_view name, size_t slot) {
  const uint32_t id = Size();
  // Positions are 32 bits, as offsets in a page are: past them, the page is too much.
  if (text_.size() + name.size() > UINT32_MAX || id == UINT32_MAX - 1) throw std::bad_alloc();
  text_.append(name);
  start_.push_back(uint32_t(text_.size()));
  hashes_.push_back(uint32_t(HashOf(name)));
  base_.push_back(id);  // for now: a name that is its own base keeps it
  slots_[slot] = id + 1;
  return id;
}

uint32_t NameTable::Lookup(std::string_view name) const {
  if (slots_.empty()) return NONE;
  size_t slot = 0;
  return Find(name, HashOf(name), &slot);
}

uint32_t NameTable::Intern(std::string_view name) {
  // At most half the slots taken, so that a search meets a free one soon.
  if ((size_t(Size()) + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = HashOf(name);
  size_t slot = 0;
  const uint32_t found = Find(name, hash, &slot);
  if (found != NONE) return found;
  const uint32_t id = Add(name, slot);
  const std::string base = BaseText(name);
  if (base != name) {
    const uint32_t baseId = Intern(base);
    base_[id] = baseId;
  }
  return id;
}
