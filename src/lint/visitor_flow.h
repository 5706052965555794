#pragma once
// Visitor data in a page's script, as the checker follows it: what a visitor sends (the
// request's GET and POST, the fields GETFORMFIELD and GETCOOKIE pick out, the %HTTP_...%
// tags written inside a command block) and how it passes from value to value until it is
// written into the page. ENCODEHTML (and ENCODEFORMFIELDDATA, whose result holds no
// markup) ends the flow; so does any function or operator whose result is a number.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where a value came from, as far as visitor data is concerned.
struct VisitorFlow {
  bool direct = false;     // it holds visitor data itself
  std::string source;      // the first such source, as written ("GET", "GETFORMFIELD()",
                           // "%HTTP_USER_AGENT%")
  size_t sourceOffset = 0;
  // Variables whose values it holds unescaped: visitor data when they hold some.
  std::vector<std::pair<std::string, size_t>> variables;  // full name, offset of the read

  bool Empty() const { return !direct && variables.empty(); }
  void Merge(const VisitorFlow& other);
};

// What a function's result holds of its arguments' visitor data.
enum class FlowRule {
  Source,   // visitor data, whatever the arguments (GETFORMFIELD, GETCOOKIE)
  Escapes,  // none: the result is escaped (ENCODEHTML, ENCODEFORMFIELDDATA)
  Number,   // none: a number, or text made from numbers only
  Carries,  // what its arguments hold (the string functions)
};
FlowRule FlowRuleOf(std::string_view functionName);

// The %HTTP_...% tags of a page's text, which a visit replaces by what the visitor's
// browser sent before any block runs: the ranges [first, last) of the tag texts.
struct VisitorTags {
  struct Tag {
    size_t first = 0;
    size_t last = 0;
    std::string text;  // as written, delimiters included
  };
  std::vector<Tag> tags;  // in the order of the text

  // The tag that overlaps first..last, or null.
  const Tag* Overlapping(size_t first, size_t last) const;
};

// Finds them with the page's tag delimiters.
VisitorTags FindVisitorTags(std::string_view text, std::string_view start, std::string_view end);
