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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where a value came from, as far as visitor data is concerned.
struct VisitorSource {
  std::string text;  // as written: "GET", "GETFORMFIELD()", "%HTTP_USER_AGENT%"
  size_t offset = 0;
};

struct VisitorFlow {
  bool direct = false;  // it holds visitor data itself, unescaped
  VisitorSource source;
  bool tag = false;     // it holds the text of a %HTTP_...% tag (escaped as it stands)
  VisitorSource tagSource;
  // Variables whose values it holds: visitor data when they hold some. decoded: passed
  // through DECODEFORMFIELDDATA, so that tag text they hold counts as unescaped.
  struct Variable {
    std::string name;  // full name, as written
    size_t offset = 0;
    bool decoded = false;
  };
  std::vector<Variable> variables;

  bool Empty() const { return !direct && !tag && variables.empty(); }
  void Merge(const VisitorFlow& other);
  // What DECODEFORMFIELDDATA gives of it: tag text becomes unescaped.
  void Decode();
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
