#pragma once
// The subroutine definitions of a page as CALL finds them, for the checker.
#include <cstdint>
#include <string_view>

#include "script/vblock.h"

// Where its parts lie in the page's text (offsets, so that a page of thousands of them
// holds a few words for each).
struct PageDefinition {
  static constexpr uint32_t NO_LIST = UINT32_MAX;
  uint32_t block = 0;             // offset of its SUBROUTINE block
  uint32_t nameAt = 0;            // its name: the name characters of the header
  uint32_t nameLength = 0;
  uint32_t listAt = NO_LIST;      // the parameter list's "(", which runs on to the end of the
                                  // text as far as reading goes; NO_LIST when the header has
                                  // none (its parameters are invalid)
  uint8_t headerLength = 0;       // the header as CALL matches it (from the name on), cut
                                  // after NAME_SIZE characters (longer than any called name)
  uint8_t parameterCount = 0;
  bool validParameters = false;
  bool called = false;

  std::string_view Name(const char* text) const {
    return std::string_view(text + nameAt, nameLength);
  }
  std::string_view Header(const char* text) const {
    return std::string_view(text + nameAt, headerLength);
  }
};

// The parameter names of a definition in text (which ends at end), as CALL reads them from
// its header; false when the header has no valid list (error 293).
bool ReadDefinitionParameters(const PageDefinition& def, const char* text, const char* end,
                              char (*names)[NAME_SIZE], int* count);
