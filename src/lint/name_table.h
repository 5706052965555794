#pragma once
// The variable names of one page's script, each kept once under a number: a use of a name
// in the outline is that number, so that a page with many reads costs a few bytes a read
// whatever its names. A name's base (without its index, in upper case, as variables
// compare) has a number of its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameTable {
 public:
  // The number of name, added when new.
  uint32_t Intern(std::string_view name);
  // The number of name, or NONE when it has none.
  static constexpr uint32_t NONE = UINT32_MAX;
  uint32_t Lookup(std::string_view name) const;
  // The number of the base of the name numbered id ("list[001]" and "LIST[*]": "LIST").
  uint32_t BaseOf(uint32_t id) const { return base_[id]; }
  std::string_view Text(uint32_t id) const {
    return std::string_view(text_).substr(start_[id], start_[id + 1] - start_[id]);
  }
  // Names numbered so far; numbers are 0 to Size() - 1.
  uint32_t Size() const { return uint32_t(base_.size()); }

 private:
  uint32_t Find(std::string_view name, uint64_t hash, size_t* slot) const;
  uint32_t Add(std::string_view name, size_t slot);
  void Grow();

  std::string text_;                 // the names one after another
  std::vector<uint32_t> start_{0};   // where name k begins in text_; one more at the end
  std::vector<uint32_t> base_;       // the number of each name's base
  std::vector<uint32_t> hashes_;     // the low bits of each name's hash
  std::vector<uint32_t> slots_;      // open addressing: a name's number + 1, 0 when free
};
