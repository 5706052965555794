#include "lint/visitor_flow.h"

#include <array>

#include "expander/substitute.h"
#include "platform/text.h"

void VisitorFlow::Merge(const VisitorFlow& other) {
  if (other.direct && !direct) {
    direct = true;
    source = other.source;
  }
  if (other.tag && !tag) {
    tag = true;
    tagSource = other.tagSource;
  }
  variables.insert(variables.end(), other.variables.begin(), other.variables.end());
}

void VisitorFlow::Decode() {
  if (tag && !direct) {
    direct = true;
    source = tagSource;
  }
  for (Variable& v : variables) v.decoded = true;
}

namespace {

struct NamedRule {
  const char* name;
  FlowRule rule;
};

// Every function whose result is not simply made of its arguments' text; any other (STR,
// IIF, SUBSTR, STRUPR, the trims, STRCPY, CREATEANCHORS, CREATECOOKIE, DECODEDATE,
// DECODETIME, and functions yet to come) carries them.
constexpr std::array<NamedRule, 24> kRules{{
    {"GETFORMFIELD", FlowRule::Source},
    {"GETCOOKIE", FlowRule::Source},
    {"ENCODEHTML", FlowRule::Escapes},
    {"ENCODEFORMFIELDDATA", FlowRule::Escapes},
    {"DECODEFORMFIELDDATA", FlowRule::Decodes},
    {"STRLEN", FlowRule::Number},
    {"STRPOS", FlowRule::Number},
    {"STRSPLIT", FlowRule::Number},
    {"RND", FlowRule::Number},
    {"INT", FlowRule::Number},
    {"REAL", FlowRule::Number},
    {"SQRT", FlowRule::Number},
    {"VALTYPE", FlowRule::Number},
    {"GETFILENAMES", FlowRule::Number},
    {"FINDFIRST", FlowRule::Number},
    {"FINDNEXT", FlowRule::Number},
    {"FINDCLOSE", FlowRule::Number},
    {"GETFILEINFO", FlowRule::Number},
    {"FILESIZE", FlowRule::Number},
    {"READINIORREG", FlowRule::Number},
    {"WRITEINIORREG", FlowRule::Number},
    {"GRAPHCNT", FlowRule::Number},
    {"ADDR2S", FlowRule::Number},
    {"S2ADDR", FlowRule::Number},
}};

}  // namespace

FlowRule FlowRuleOf(std::string_view functionName) {
  for (const NamedRule& r : kRules)
    if (AsciiEqualNoCase(functionName, r.name)) return r.rule;
  return FlowRule::Carries;
}

const VisitorTags::Tag* VisitorTags::Overlapping(size_t first, size_t last) const {
  for (const Tag& t : tags)
    if (t.first < last && first < t.last) return &t;
  return nullptr;
}

VisitorTags FindVisitorTags(std::string_view text, std::string_view start, std::string_view end) {
  VisitorTags found;
  WalkTags(
      text, start, end, [](std::string_view) {},
      [&](std::string_view name, size_t at) {
        if (!AsciiStartsWithNoCase(name, "HTTP_")) return;
        const size_t length = start.size() + name.size() + end.size();
        found.tags.push_back({at, at + length, std::string(text.substr(at, length))});
      },
      [](std::string_view, size_t) {});
  return found;
}
