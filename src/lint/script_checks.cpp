#include "lint/script_checks.h"

#include <algorithm>
#include <numeric>

#include "platform/text.h"
#include "script/statement.h"
#include "script/subroutine.h"

namespace {

// Case-blind order of texts, as CALL compares names.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    const char x = AsciiUpper(a[k]);
    const char y = AsciiUpper(b[k]);
    if (x != y) return (unsigned char)x < (unsigned char)y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Which definition serves a CALL: the first in CALL's order whose header begins with the
// called name. The headers are sorted (case-blind), so those that begin with a name lie
// together; the first of them in CALL's order is the smallest index in that stretch,
// which a tree of minimums gives in a few steps. Thousands of definitions and CALLs take
// no longer than their count times the depth of the tree.
class DefinitionIndex {
 public:
  DefinitionIndex(const std::vector<PageDefinition>& defs, const char* text)
      : defs_(defs), text_(text) {
    order_.resize(defs.size());
    std::iota(order_.begin(), order_.end(), uint32_t(0));
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return CompareNoCase(defs[a].Header(text), defs[b].Header(text)) < 0;
    });
    width_ = 1;
    while (width_ < order_.size()) width_ *= 2;
    tree_.assign(2 * width_, NONE);
    for (size_t k = 0; k < order_.size(); ++k) tree_[width_ + k] = order_[k];
    for (size_t k = width_ - 1; k >= 1; --k) tree_[k] = std::min(tree_[2 * k], tree_[2 * k + 1]);
  }

  static constexpr uint32_t NONE = UINT32_MAX;

  // The index of the definition that serves CALL called, or NONE.
  uint32_t Serving(std::string_view called) const {
    auto first = std::lower_bound(order_.begin(), order_.end(), called,
                                  [&](uint32_t def, std::string_view name) {
                                    return CompareNoCase(defs_[def].Header(text_), name) < 0;
                                  });
    auto last = std::partition_point(first, order_.end(), [&](uint32_t def) {
      return HeaderServesCall(defs_[def].Header(text_), called);
    });
    return Minimum(size_t(first - order_.begin()), size_t(last - order_.begin()));
  }

 private:
  uint32_t Minimum(size_t from, size_t to) const {  // over order_[from, to)
    uint32_t least = NONE;
    for (size_t l = from + width_, r = to + width_; l < r; l /= 2, r /= 2) {
      if (l & 1) least = std::min(least, tree_[l++]);
      if (r & 1) least = std::min(least, tree_[--r]);
    }
    return least;
  }

  const std::vector<PageDefinition>& defs_;
  const char* const text_;
  std::vector<uint32_t> order_;  // definitions by header
  size_t width_ = 1;
  std::vector<uint32_t> tree_;   // tree_[width_ + k]: order_[k]; above, the least below
};

void CheckCall(uint32_t block, std::string_view called, int arguments, bool validArguments,
               int count, bool validParameters, Findings* findings) {
  const std::string name(called);
  if (!validParameters) {
    findings->AddSystem(block, MSG_ERROR, 293,
                        "CALL failed - Subroutine '%s' defined with invalid or missing variables",
                        name.c_str());
    return;
  }
  if (arguments > count) {
    findings->AddSystem(block, MSG_ERROR, 294,
                        "CALL failed - Subroutine '%s' called with invalid or missing parameters",
                        name.c_str());
  } else if (arguments < count && validArguments) {
    char text[256];
    FormatText(text, sizeof text, "CALL passes %i of the %i parameters of '%s'", arguments,
               count, name.c_str());
    findings->AddLint(block, LINT_FEWER_ARGUMENTS, text);
  }
}

// Definitions whose name an earlier one has (case-blind): sorted by name, the first of
// each run of equal names is the one CALL finds.
std::vector<bool> DefinedBefore(const std::vector<PageDefinition>& defs, const char* text) {
  std::vector<uint32_t> order(defs.size());
  std::iota(order.begin(), order.end(), uint32_t(0));
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return CompareNoCase(defs[a].Name(text), defs[b].Name(text)) < 0;
  });
  std::vector<bool> twice(defs.size(), false);
  for (size_t k = 1; k < order.size(); ++k)
    twice[order[k]] =
        CompareNoCase(defs[order[k - 1]].Name(text), defs[order[k]].Name(text)) == 0;
  return twice;
}

// Marks by base number that belong to one run: a new serial number starts a new set
// without clearing the old one. Bases are numbered as the walk meets them; the marks grow
// with them.
class BaseMarks {
 public:
  void StartNew() { ++serial_; }
  void Mark(uint32_t id) {
    if (id >= marks_.size()) marks_.resize(size_t(id) + 1, 0);
    marks_[id] = serial_;
  }
  bool Marked(uint32_t id) const { return id < marks_.size() && marks_[id] == serial_; }

 private:
  std::vector<uint32_t> marks_;
  uint32_t serial_ = 1;
};

// Which numbered bases are in a set of texts (upper case).
class BaseFlags {
 public:
  BaseFlags(const NameTable& bases, const std::set<std::string>& set) : bases_(bases), set_(set) {}
  bool operator[](uint32_t id) {
    while (flags_.size() <= id)
      flags_.push_back(set_.count(std::string(bases_.Text(uint32_t(flags_.size())))) > 0);
    return flags_[id];
  }

 private:
  const NameTable& bases_;
  const std::set<std::string>& set_;
  std::vector<bool> flags_;
};

}  // namespace

class ScriptChecks::Impl {
 public:
  Impl(std::vector<PageDefinition>* defs, const ExecContext& context, const ScriptNames& names,
       NameTable* bases, VisitorChecks* visitor, Findings* findings)
      : defs_(*defs),
        c_(context),
        names_(names),
        bases_(*bases),
        visitor_(*visitor),
        findings_(findings),
        index_(*defs, context.pTextStart),
        predefined_(*bases, names.predefined),
        changing_(*bases, names.changing) {}

  void StartRun(const PageDefinition* def, bool followOnly);
  VisitorChecks* Visitor() { return &visitor_; }
  void Expression(const ExpressionFacts& facts, const ScriptUses& uses);
  void Assign(uint32_t base, const VisitorTaint& value) {
    visitor_.Set(base, value);
    if (followOnly_) return;
    Changed(base);
    assigned_.Mark(base);
  }
  void Write(const VisitorTaint& value, const ScriptUses& uses) { visitor_.Write(value, uses); }
  void Call(uint32_t block, std::string_view called, int arguments, bool validArguments,
            const VisitorTaint* taints, int taintCount);
  void Leave() {
    if (!followOnly_) ++leaves_;
  }
  LoopStart BeginLoop() const { return {changes_, leaves_}; }
  void EndLoop(const LoopCondition& condition, const LoopStart& start);
  void Definitions(const std::vector<uint32_t>& hidden);

 private:
  // The last change of each base, counted over the whole walk: a loop's body changed a
  // base when its last change came after the body began.
  void Changed(uint32_t base) {
    if (base >= lastChange_.size()) lastChange_.resize(size_t(base) + 1, 0);
    lastChange_[base] = ++changes_;
  }
  bool ChangedSince(uint32_t base, uint64_t since) const {
    return base < lastChange_.size() && lastChange_[base] > since;
  }

  std::vector<PageDefinition>& defs_;
  const ExecContext& c_;
  const ScriptNames& names_;
  NameTable& bases_;
  VisitorChecks& visitor_;
  Findings* const findings_;
  const DefinitionIndex index_;
  bool followOnly_ = false;  // the run only follows visitor data
  BaseFlags predefined_;
  BaseFlags changing_;
  BaseMarks assigned_;  // in this run, before where the walk stands
  BaseMarks warned_;    // of this run
  std::vector<uint64_t> lastChange_;
  uint64_t changes_ = 0;
  uint64_t leaves_ = 0;
};

void ScriptChecks::Impl::StartRun(const PageDefinition* def, bool followOnly) {
  visitor_.StartRun(def);
  followOnly_ = followOnly;
  if (followOnly_) return;
  assigned_.StartNew();
  warned_.StartNew();
  if (!def) return;
  char parameters[MAX_PARAMETERS][NAME_SIZE];
  int count = 0;
  if (!ReadDefinitionParameters(*def, c_.pTextStart, c_.pTextEnd, parameters, &count)) return;
  for (int k = 0; k < count; ++k) assigned_.Mark(bases_.BaseOf(parameters[k]));
}

// Variables in the order of the text; an assignment anywhere before a read counts, in
// whatever branch it stands (best effort: what a run takes depends on its values).
void ScriptChecks::Impl::Expression(const ExpressionFacts& facts, const ScriptUses& uses) {
  if (followOnly_) return;
  for (uint32_t r = 0; r < facts.readCount; ++r) {
    const VariableUse& read = uses.reads[facts.firstRead + r];
    if (predefined_[read.base] || assigned_.Marked(read.base) || warned_.Marked(read.base))
      continue;
    warned_.Mark(read.base);
    const PhaseScope phase(findings_, Findings::VARIABLES);
    const std::string name(uses.NameOf(read));
    findings_->AddSystem(read.offset, MSG_WARNING, 152, "Undefined variable '%s' used",
                         name.c_str());
  }
  for (uint32_t p = 0; p < facts.pointerCount; ++p) {
    const uint32_t base = uses.pointers[facts.firstPointer + p].base;
    Changed(base);
    assigned_.Mark(base);
  }
}

void ScriptChecks::Impl::Call(uint32_t block, std::string_view called, int arguments,
                              bool validArguments, const VisitorTaint* taints, int taintCount) {
  const uint32_t found = index_.Serving(called);
  if (found != DefinitionIndex::NONE) visitor_.Pass(found, taints, taintCount);
  if (followOnly_) return;
  const PhaseScope phase(findings_, Findings::CALLS);
  if (found != DefinitionIndex::NONE) {
    PageDefinition& def = defs_[found];
    def.called = true;
    CheckCall(block, called, arguments, validArguments, def.parameterCount, def.validParameters,
              findings_);
    return;
  }
  char header[256];
  const std::string name(called);
  if (defs_.empty() && FindRegistrySubroutine(name.c_str(), header, sizeof header)) {
    char names[MAX_PARAMETERS][NAME_SIZE];
    int count = 0;
    const bool valid = ReadSubroutineParameters(header, names, &count);
    CheckCall(block, called, arguments, validArguments, valid ? count : 0, valid, findings_);
    return;
  }
  findings_->AddSystem(block, MSG_ERROR, 292, "CALL failed - Subroutine '%s' not defined",
                       name.c_str());
}

void ScriptChecks::Impl::EndLoop(const LoopCondition& condition, const LoopStart& start) {
  if (followOnly_) return;
  if (condition.type == VT_NONE || condition.calls > 0) return;
  // A constant condition that lets the loop end by itself is no trap.
  const bool constant =
      condition.type == VT_INT || condition.type == VT_REAL || condition.type == VT_STRING;
  if (constant && condition.truth == condition.repeat) return;
  if (leaves_ > start.leaves) return;
  for (uint32_t base : condition.reads)
    if (ChangedSince(base, start.changes) || changing_[base]) return;
  const char* word = condition.repeat ? "UNTIL" : "WHILE";
  char limit[64];
  if (names_.maxLoop < 0)
    FormatText(limit, sizeof limit, "it never ends (no loop limit)");
  else
    FormatText(limit, sizeof limit,
               "it stops only at the loop limit (iMaxLoop %i) with warning 151", names_.maxLoop);
  char text[256];
  FormatText(text, sizeof text,
             "%s condition cannot change in the loop and no EXIT or RETURN leaves it: %s", word,
             limit);
  const PhaseScope phase(findings_, Findings::LOOPS);
  findings_->AddLint(condition.block, LINT_CONSTANT_LOOP, text);
}

void ScriptChecks::Impl::Definitions(const std::vector<uint32_t>& hidden) {
  const PhaseScope phase(findings_, Findings::DEFINITIONS);
  const std::vector<bool> twice = DefinedBefore(defs_, c_.pTextStart);
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (twice[i]) {
      findings_->AddLint(defs_[i].block, LINT_DEFINED_TWICE, defs_[i].Name(c_.pTextStart));
    } else if (!defs_[i].called) {
      findings_->AddLint(defs_[i].block, LINT_NEVER_CALLED, defs_[i].Name(c_.pTextStart));
    }
  }
  for (const uint32_t block : hidden) {
    const char* d = c_.pTextStart + block;
    const char* s = SkipBlanks(d + c_.iCmdStartLen, c_.pTextEnd);
    const char* name = SkipBlanks(s + 10, c_.pTextEnd);
    const char* p = name;
    while (p < c_.pTextEnd && IsNameChar(*p)) ++p;
    char text[256];
    FormatText(text, sizeof text, "Subroutine '%.*s' is never found by CALL: %s", int(p - name),
               name,
               s != d + c_.iCmdStartLen
                   ? "a blank before SUBROUTINE hides it"
                   : "a RETURN block before it counts as nesting in CALL's search");
    findings_->AddLint(block, LINT_UNREACHABLE_DEFINITION, text);
  }
}

ScriptChecks::ScriptChecks(std::vector<PageDefinition>* defs, const ExecContext& context,
                           const ScriptNames& names, NameTable* bases, VisitorChecks* visitor,
                           Findings* findings)
    : impl_(std::make_unique<Impl>(defs, context, names, bases, visitor, findings)) {}
ScriptChecks::~ScriptChecks() = default;

void ScriptChecks::StartRun(const PageDefinition* def, bool followOnly) {
  impl_->StartRun(def, followOnly);
}
VisitorChecks* ScriptChecks::Visitor() { return impl_->Visitor(); }
void ScriptChecks::Expression(const ExpressionFacts& facts, const ScriptUses& uses) {
  impl_->Expression(facts, uses);
}
void ScriptChecks::Assign(uint32_t base, const VisitorTaint& value) {
  impl_->Assign(base, value);
}
void ScriptChecks::Write(const VisitorTaint& value, const ScriptUses& uses) {
  impl_->Write(value, uses);
}
void ScriptChecks::Call(uint32_t block, std::string_view called, int arguments,
                        bool validArguments, const VisitorTaint* taints, int taintCount) {
  impl_->Call(block, called, arguments, validArguments, taints, taintCount);
}
void ScriptChecks::Leave() { impl_->Leave(); }
ScriptChecks::LoopStart ScriptChecks::BeginLoop() const { return impl_->BeginLoop(); }
void ScriptChecks::EndLoop(const LoopCondition& condition, const LoopStart& start) {
  impl_->EndLoop(condition, start);
}
void ScriptChecks::Definitions(const std::vector<uint32_t>& hidden) {
  impl_->Definitions(hidden);
}
