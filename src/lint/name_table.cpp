#include "lint/name_table.h"

#include <new>

#include "platform/text.h"

namespace {

uint64_t HashOf(std::string_view text) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

uint32_t NameTable::Find(std::string_view base, size_t* slot) const {
  const size_t mask = slots_.size() - 1;
  for (size_t s = size_t(HashOf(base)) & mask;; s = (s + 1) & mask) {
    const uint32_t entry = slots_[s];
    if (entry == 0) {
      *slot = s;
      return NONE;
    }
    if (Text(entry - 1) == base) return entry - 1;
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

uint32_t NameTable::Lookup(std::string_view base) const {
  if (slots_.empty()) return NONE;
  size_t slot = 0;
  return Find(base, &slot);
}

uint32_t NameTable::BaseOf(std::string_view name) {
  scratch_.assign(name.substr(0, name.find('[')));
  for (char& c : scratch_) c = AsciiUpper(c);
  // At most half the slots taken, so that a search meets a free one soon.
  if ((size_t(Size()) + 1) * 2 > slots_.size()) Grow();
  size_t slot = 0;
  const uint32_t found = Find(scratch_, &slot);
  if (found != NONE) return found;
  // Positions are 32 bits, as offsets in a page are: past them, the page is too much.
  if (text_.size() + scratch_.size() > UINT32_MAX || Size() >= UINT32_MAX - 1)
    throw std::bad_alloc();
  const uint32_t id = Size();
  text_.append(scratch_);
  start_.push_back(uint32_t(text_.size()));
  slots_[slot] = id + 1;
  return id;
}
