/*
 * Ranks, packs and looks up what is known about visitor data in a value. PutOn stores a taint in
 * the two number fields of an operand and On reads it back, so it can travel with the operand;
 * Stronger picks one where two meet, and FlowRuleOf tells what a function does to its arguments'
 * data. FindVisitorTags collects the tag ranges that Overlapping and StartingAt search.
 */
#include "lint/visitor_flow.h"

#include <algorithm>
#include <array>

#include "expander/substitute.h"
#include "platform/text.h"

namespace {

// The order of Stronger: see the header.
int Rank(const VisitorTaint& t) {
  // Level outweighs path: unescaped data ranks 3 or 4, escaped 1 or 2. Direct wins among
  // unescaped, but a variable's read wins among escaped.
  const bool direct = t.through == VisitorTaint::DIRECT;
  switch (t.level) {
    case VisitorTaint::UNESCAPED: return direct ? 4 : 3;
    case VisitorTaint::ESCAPED: return direct ? 1 : 2;
    case VisitorTaint::NONE: break;
  }
  return 0;
}

}  // namespace

VisitorTaint VisitorTaint::Stronger(const VisitorTaint& first, const VisitorTaint& second) {
  // Strictly greater, so the first stays on a tie.
  return Rank(second) > Rank(first) ? second : first;
}

VisitorTaint VisitorTaint::Decoded() const {
  VisitorTaint decoded = *this;
  if (decoded.level == ESCAPED) decoded.level = UNESCAPED;
  return decoded;
}

void VisitorTaint::PutOn(Value* operand) const {
  if (!Tainted()) {
    operand->dValue = 0.0;
    // Only a positive iValue can mean a read to On, so zero and negative values are left alone.
    if (operand->iValue > 0) operand->iValue = 0;
    return;
  }
  // At most 36 bits, which a double holds exactly. A source of 100 becomes 1600 plus the kind and
  // level bits, and On shifts it back to 100.
  const uint64_t packed = uint64_t(source) << 4 | uint64_t(kind) << 2 | uint64_t(level);
  operand->dValue = double(packed);
  // Read 2 is stored as 3, keeping 0 free for direct data.
  operand->iValue = through == DIRECT ? 0 : int32_t(through + 1);
}

VisitorTaint VisitorTaint::On(const Value& unknownOperand) {
  VisitorTaint t;
  const double d = unknownOperand.dValue;
  // Written so that NaN fails as well; converting it to an integer would be undefined.
  if (!(d >= 1.0 && d < 281474976710656.0)) return t;  // none, or nothing this wrote
  const uint64_t packed = uint64_t(d);
  const uint64_t level = packed & 3;
  const uint64_t kind = (packed >> 2) & 3;
  if (level > UNESCAPED || kind > TAG) return VisitorTaint{};
  t.level = Level(level);
  t.kind = Kind(kind);
  t.source = uint32_t(packed >> 4);
  t.through = unknownOperand.iValue > 0 ? uint32_t(unknownOperand.iValue - 1) : DIRECT;
  return t;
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

const VisitorTags::Range* VisitorTags::Overlapping(uint32_t first, uint32_t last) const {
  // In the order of the text and apart, so their ends are in order too.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), first,
                             [](uint32_t at, const Range& r) { return at < r.last; });
  // Ends are exclusive: a tag at 10..20 misses a constant at 20..25, since its end is not beyond
  // 20, and one at 5..10, since it starts too late.
  return it != ranges_.end() && it->first < last ? &*it : nullptr;
}

const VisitorTags::Range* VisitorTags::StartingAt(uint32_t first) const {
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                             [](const Range& r, uint32_t at) { return r.first < at; });
  return it != ranges_.end() && it->first == first ? &*it : nullptr;
}

VisitorTags FindVisitorTags(std::string_view text, std::string_view start, std::string_view end) {
  VisitorTags found;
  WalkTags(
      text, start, end, [](std::string_view) {},
      [&](std::string_view name, size_t at) {
        if (!AsciiStartsWithNoCase(name, "HTTP_")) return;
        // The range covers both delimiters: if each is one character, a 9-character name found at
        // 40 gives 40..51.
        const size_t length = start.size() + name.size() + end.size();
        found.Add(uint32_t(at), uint32_t(at + length));
      },
      [](std::string_view, size_t) {});
  return found;
}
