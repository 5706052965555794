#pragma once
// Visitor data in a page's script, as the checker follows it: what a visitor sends (the
// request's GET and POST, the fields GETFORMFIELD and GETCOOKIE pick out, the %HTTP_...%
// tags written inside a command block) and how it passes from value to value until it is
// written into the page. ENCODEHTML (and ENCODEFORMFIELDDATA, whose result holds no
// markup) ends the flow; so does any function or operator whose result is a number.
//
// A tag's value comes into the text with its "<", ">", quotes and command delimiters
// already written as character references, so it holds no markup as it stands (and
// ENCODEHTML of it would show the references themselves); it is visitor data to escape
// once DECODEFORMFIELDDATA has turned its %XX escapes back into characters.
//
// What a value holds is one source, not a list: where a value is made of several (a
// concatenation, a function's arguments), the one that would be reported wins, so that a
// value of any length is a few words and is worked out as the expression is read.
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/value.h"

struct VisitorTaint {
  enum Level : uint8_t {
    NONE,
    ESCAPED,    // tag text as it stands: no markup until it is decoded
    UNESCAPED,  // visitor data that WRITE would put into the page as it is
  };
  enum Kind : uint8_t {
    NAME,      // GET or POST, as written at source
    FUNCTION,  // a GETFORMFIELD or GETCOOKIE call, its name written at source
    TAG,       // a %HTTP_...% tag that starts at source
  };
  static constexpr uint32_t DIRECT = UINT32_MAX;

  Level level = NONE;
  Kind kind = NAME;
  uint32_t source = 0;        // offset of the source in the page's text
  uint32_t through = DIRECT;  // the variable read it came through (its place in the
                              // statement's reads), or DIRECT: written in the expression

  bool Tainted() const { return level != NONE; }

  // Which of two parts of one value is reported for it: unescaped data before escaped tag
  // text; among unescaped data, a source written in the expression before a variable that
  // holds some; among escaped text, a variable before a tag written in the expression; the
  // first of two alike.
  static VisitorTaint Stronger(const VisitorTaint& first, const VisitorTaint& second);
  // What DECODEFORMFIELDDATA gives of it: tag text becomes unescaped.
  VisitorTaint Decoded() const;
  // The same data as a variable or parameter holds it: no longer read through anything.
  VisitorTaint Held() const {
    VisitorTaint held = *this;
    held.through = DIRECT;
    return held;
  }

  // It rides on the operand that stands for an unknown value while an expression is read:
  // in the operand's real part (exact: offsets are far below 2^48) and its integer part
  // (through + 1; 0 when DIRECT). A pointer operand keeps a negative integer part and
  // holds no visitor data.
  void PutOn(Value* operand) const;
  static VisitorTaint On(const Value& unknownOperand);
};

// What a function's result holds of its arguments' visitor data.
enum class FlowRule {
  Source,   // visitor data, whatever the arguments (GETFORMFIELD, GETCOOKIE)
  Escapes,  // none: the result is escaped (ENCODEHTML, ENCODEFORMFIELDDATA)
  Decodes,  // what its argument holds, with tag text unescaped (DECODEFORMFIELDDATA)
  Number,   // none: a number, or text made from numbers only
  Carries,  // what its arguments hold (the string functions)
};
FlowRule FlowRuleOf(std::string_view functionName);

// The %HTTP_...% tags of a page's text, which a visit replaces by what the visitor's
// browser sent before any block runs: the ranges [first, last) of the tag texts, in the
// order of the text (they do not overlap).
class VisitorTags {
 public:
  struct Range {
    uint32_t first;
    uint32_t last;
  };
  // The first tag that overlaps first..last, or null.
  const Range* Overlapping(uint32_t first, uint32_t last) const;
  // The tag that starts at first, or null.
  const Range* StartingAt(uint32_t first) const;
  void Add(uint32_t first, uint32_t last) { ranges_.push_back({first, last}); }

 private:
  std::vector<Range> ranges_;
};

// Finds them with the page's tag delimiters, as the substitution loop reads the text.
VisitorTags FindVisitorTags(std::string_view text, std::string_view start, std::string_view end);
