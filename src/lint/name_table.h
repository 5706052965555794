#pragma once
// The variables of one page's script by number: the base of each name a script reads or
// sets (without its index, in upper case, as variables compare) is kept once, so that the
// checks mark variables in arrays by number rather than in sets of texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameTable {
 public:
  static constexpr uint32_t NONE = UINT32_MAX;

  // The number of the base of name ("list[001]", "LIST[*]" and "List" give that of
  // "LIST"), added when new.
  uint32_t BaseOf(std::string_view name);
  // The number of a base (upper case, no index), or NONE when none was numbered.
  uint32_t Lookup(std::string_view base) const;
  std::string_view Text(uint32_t id) const {
    return std::string_view(text_).substr(start_[id], start_[id + 1] - start_[id]);
  }
  // Bases numbered so far; numbers are 0 to Size() - 1.
  uint32_t Size() const { return uint32_t(start_.size() - 1); }

 private:
  uint32_t Find(std::string_view base, size_t* slot) const;
  void Grow();

  std::string text_;                // the bases one after another
  std::vector<uint32_t> start_{0};  // where base k begins in text_; one more at the end
  std::vector<uint32_t> slots_;     // open addressing: a base's number + 1, 0 when free
  std::string scratch_;             // the base being looked up
};
