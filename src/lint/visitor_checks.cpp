/*
 * Follows visitor data through the script being walked and gives a finding where WRITE would put
 * it out unescaped. StartRun opens each run; Read and Constant then say what an expression's
 * operands carry, Set keeps the outcome for later reads, and Write warns about what arrives
 * unescaped. Pass moves data across a CALL into parameters that outlast the run, and queues a body
 * already walked, which NextToFollow later hands out.
 */
#include "lint/visitor_checks.h"

#include <string>

#include "platform/text.h"
#include "script/subroutine.h"

// defs is held by reference while state_ is sized here, so every definition must be in place
// before construction and none may be added later.
VisitorChecks::VisitorChecks(const std::vector<PageDefinition>& defs, std::string_view text,
                             std::string_view original, const VisitorTags& tags,
                             NameTable* bases, Findings* findings)
    : defs_(defs),
      text_(text),
      original_(original),
      tags_(tags),
      bases_(*bases),
      findings_(findings),
      state_(defs.size(), 0) {}

VisitorTaint VisitorChecks::Taint(const Holding& h) {
  VisitorTaint t;
  t.level = VisitorTaint::Level(h.level);
  t.kind = VisitorTaint::Kind(h.kind);
  t.source = h.source;
  return t;
}

void VisitorChecks::StartRun(const PageDefinition* def) {
  // A new run number empties every variable at once, since Read ignores a holding stamped with
  // another run. Numbers start at 1, so a default holding, with run 0, does not match.
  ++run_;
  if (!def) return;
  const size_t k = size_t(def - defs_.data());
  state_[k] = WALKED;  // no longer waiting: this walk sees what the parameters hold now
  // ParameterOf would build the tables, so this test comes first: without them no CALL has passed
  // visitor data.
  if (firstParameter_.empty()) return;
  bool any = false;
  for (int p = 0; p < def->parameterCount; ++p) any |= ParameterOf(uint32_t(k), p)->level != 0;
  if (!any) return;
  char names[MAX_PARAMETERS][NAME_SIZE];
  int count = 0;
  if (!ReadDefinitionParameters(*def, text_.data(), text_.data() + text_.size(), names, &count))
    return;
  for (int p = 0; p < count && p < def->parameterCount; ++p) {
    const Holding& h = *ParameterOf(uint32_t(k), p);
    if (h.level != VisitorTaint::NONE) Set(bases_.BaseOf(names[p]), Taint(h));
  }
}

bool VisitorChecks::IsRequest(uint32_t base) const {
  const std::string_view name = bases_.Text(base);
  return name == "GET" || name == "POST";
}

VisitorTaint VisitorChecks::Read(uint32_t base, uint32_t offset, uint32_t read) const {
  VisitorTaint t;
  if (IsRequest(base)) {
    t.level = VisitorTaint::UNESCAPED;
    t.kind = VisitorTaint::NAME;
    t.source = offset;
    return t;
  }
  if (base >= held_.size() || held_[base].run != run_) return t;
  t = Taint(held_[base]);
  // source keeps the place where the data entered, while through becomes this read, so a warning
  // names the variable in the WRITE itself.
  if (t.Tainted()) t.through = read;
  return t;
}

VisitorTaint VisitorChecks::Constant(uint32_t first, uint32_t last) const {
  VisitorTaint t;
  const VisitorTags::Range* tag = tags_.Overlapping(first, last);
  if (!tag) return t;
  t.level = VisitorTaint::ESCAPED;
  t.kind = VisitorTaint::TAG;
  t.source = tag->first;
  return t;
}

void VisitorChecks::Set(uint32_t base, const VisitorTaint& value) {
  if (!value.Tainted()) {
    if (base < held_.size()) held_[base].level = VisitorTaint::NONE;
    return;
  }
  if (base >= held_.size()) held_.resize(size_t(base) + 1);
  held_[base] = {run_, value.source, value.level, value.kind};
}

VisitorChecks::Holding* VisitorChecks::ParameterOf(uint32_t def, int k) {
  if (firstParameter_.empty()) {
    // Made when a CALL first passes visitor data: most pages never do.
    firstParameter_.resize(defs_.size());
    size_t total = 0;
    for (size_t d = 0; d < defs_.size(); ++d) {
      // Running totals: parameter counts 2, 0 and 3 give starts 0, 2 and 2 and five holdings in
      // all, so parameter 1 of the third definition is at index 3.
      firstParameter_[d] = uint32_t(total);
      total += defs_[d].parameterCount;
    }
    parameters_.resize(total);
  }
  return &parameters_[firstParameter_[def] + uint32_t(k)];
}

void VisitorChecks::Pass(uint32_t def, const VisitorTaint* arguments, int count) {
  bool rose = false;
  const int n = count < defs_[def].parameterCount ? count : defs_[def].parameterCount;
  for (int k = 0; k < n; ++k) {
    const VisitorTaint& a = arguments[k];
    if (!a.Tainted()) continue;
    Holding* h = ParameterOf(def, k);
    if (a.level <= h->level) continue;  // the first to give it as much is kept
    *h = {0, a.source, a.level, a.kind};
    rose = true;
  }
  // A body not yet walked will see the new level in its first walk, and one already waiting needs
  // no second entry. WALKED is set as a run starts, so a body that calls itself is queued too.
  if (!rose || !(state_[def] & WALKED) || (state_[def] & WAITING)) return;
  state_[def] |= WAITING;
  waiting_.push_back(def);
}

uint32_t VisitorChecks::NextToFollow() {
  while (nextWaiting_ < waiting_.size()) {
    const uint32_t k = waiting_[nextWaiting_++];
    // The flag stays set until StartRun clears it, so the caller must walk k; entries whose body
    // has been walked since they were queued are skipped.
    if (state_[k] & WAITING) return k;
  }
  waiting_.clear();
  nextWaiting_ = 0;
  return NONE;
}

size_t VisitorChecks::Waiting() const {
  size_t n = 0;
  for (size_t i = nextWaiting_; i < waiting_.size(); ++i) n += (state_[waiting_[i]] & WAITING) != 0;
  return n;
}

std::string_view VisitorChecks::Written(uint32_t offset) const {
  size_t n = 0;
  while (offset + n < text_.size() && IsNameChar(text_[offset + n])) ++n;
  // substr throws when the start lies past the end, so such an offset is clamped and yields an
  // empty name.
  return text_.substr(offset < text_.size() ? offset : text_.size(), n);
}

void VisitorChecks::Write(const VisitorTaint& value, const ScriptUses& uses) {
  if (value.level != VisitorTaint::UNESCAPED) return;
  if (value.through != VisitorTaint::DIRECT && value.through < uses.reads.size()) {
    const VariableUse& read = uses.reads[value.through];
    Warn(value, read.offset, uses.NameOf(read));
  } else {
    Warn(value, value.source, {});
  }
}

void VisitorChecks::Warn(const VisitorTaint& value, uint32_t at, std::string_view through) {
  if (warned_.empty()) warned_.resize(text_.size() + 1, false);
  if (at >= warned_.size() || warned_[at]) return;
  warned_[at] = true;
  std::string text = "Visitor data from ";
  switch (value.kind) {
    case VisitorTaint::NAME: text += Written(value.source); break;
    case VisitorTaint::FUNCTION:
      for (char c : Written(value.source)) text += AsciiUpper(c);
      text += "()";
      break;
    case VisitorTaint::TAG:
      if (const VisitorTags::Range* tag = tags_.StartingAt(value.source);
          tag && tag->last <= original_.size())
        text += original_.substr(tag->first, tag->last - tag->first);
      break;
  }
  if (!through.empty()) text.append(" (in '").append(through).append("')");
  text += " reaches WRITE unescaped: wrap it in ENCODEHTML() so that it cannot add markup or "
          "script to the page";
  const PhaseScope phase(findings_, Findings::VISITOR_DATA);
  findings_->AddLint(at, LINT_UNESCAPED_VISITOR_DATA, text);
}
