#include "lint/script_checks.h"

#include <algorithm>
#include <numeric>

#include "platform/text.h"
#include "script/statement.h"
#include "script/subroutine.h"

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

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
  explicit DefinitionIndex(const std::vector<SubroutineOutline>& defs) : defs_(defs) {
    order_.resize(defs.size());
    std::iota(order_.begin(), order_.end(), uint32_t(0));
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return CompareNoCase(defs[a].header, defs[b].header) < 0;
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
                                    return CompareNoCase(defs_[def].header, name) < 0;
                                  });
    auto last = std::partition_point(first, order_.end(), [&](uint32_t def) {
      return HeaderServesCall(defs_[def].header, called);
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

  const std::vector<SubroutineOutline>& defs_;
  std::vector<uint32_t> order_;  // definitions by header
  size_t width_ = 1;
  std::vector<uint32_t> tree_;   // tree_[width_ + k]: order_[k]; above, the least below
};

void CheckCall(const OutlineStatement& st, std::string_view called, int count,
               bool validParameters, Findings* findings) {
  const std::string name(called);
  if (!validParameters) {
    findings->AddSystem(st.block, MSG_ERROR, 293,
                        "CALL failed - Subroutine '%s' defined with invalid or missing variables",
                        name.c_str());
    return;
  }
  if (st.arguments > count) {
    findings->AddSystem(st.block, MSG_ERROR, 294,
                        "CALL failed - Subroutine '%s' called with invalid or missing parameters",
                        name.c_str());
  } else if (st.arguments < count && st.validArguments) {
    char text[256];
    FormatText(text, sizeof text, "CALL passes %i of the %i parameters of '%s'", st.arguments,
               count, name.c_str());
    findings->AddLint(st.block, LINT_FEWER_ARGUMENTS, text);
  }
}

// Definitions whose name an earlier one has (case-blind): sorted by name, the first of
// each run of equal names is the one CALL finds.
std::vector<bool> DefinedBefore(const std::vector<SubroutineOutline>& defs) {
  std::vector<uint32_t> order(defs.size());
  std::iota(order.begin(), order.end(), uint32_t(0));
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return CompareNoCase(defs[a].name, defs[b].name) < 0;
  });
  std::vector<bool> twice(defs.size(), false);
  for (size_t k = 1; k < order.size(); ++k)
    twice[order[k]] = CompareNoCase(defs[order[k - 1]].name, defs[order[k]].name) == 0;
  return twice;
}

}  // namespace

namespace {

// Marks by name number that belong to one walk or one loop: a new serial number starts a
// new set without clearing the old one. The outline numbers more names as bodies are
// walked; the marks grow with it.
class NameMarks {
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

// Which numbered names are in a set of bases (upper case), for the names numbered so far.
class NameFlags {
 public:
  NameFlags(const NameTable& names, const std::set<std::string>& bases)
      : names_(names), bases_(bases) {}
  bool operator[](uint32_t id) {
    while (flags_.size() <= id)
      flags_.push_back(bases_.count(std::string(names_.Text(uint32_t(flags_.size())))) > 0);
    return flags_[id];
  }

 private:
  const NameTable& names_;
  const std::set<std::string>& bases_;
  std::vector<bool> flags_;
};

}  // namespace

class ScriptChecks::Impl {
 public:
  Impl(ScriptOutline* outline, const ExecContext& context, const ScriptNames& names,
       Findings* findings)
      : outline_(*outline),
        c_(context),
        names_(names),
        findings_(findings),
        table_(outline->uses.names),
        index_(outline->definitions),
        predefined_(table_, names.predefined),
        changing_(table_, names.changing) {}

  void Calls(const OutlineMark& since);
  void Variables(int level, const SubroutineOutline* def);
  void Loops(const OutlineMark& since);
  void Definitions();

 private:
  void VariablesOf(int level);
  void Facts(const ExpressionFacts& facts);

  ScriptOutline& outline_;
  const ExecContext& c_;
  const ScriptNames& names_;
  Findings* const findings_;
  const NameTable& table_;
  const DefinitionIndex index_;
  NameFlags predefined_;
  NameFlags changing_;
  NameMarks assigned_;
  NameMarks warned_;
  NameMarks changed_;
};

void ScriptChecks::Impl::Calls(const OutlineMark& since) {
  for (size_t level = since.levels; level < outline_.levels.size(); ++level) {
    ForEachOfLevel(outline_, int(level), [&](const OutlineStatement& st) {
      if (st.kind != SC_CALL || st.calledLength == 0) return;
      const std::string_view called(c_.pTextStart + st.called, st.calledLength);
      const uint32_t found = index_.Serving(called);
      if (found != DefinitionIndex::NONE) {
        SubroutineOutline& def = outline_.definitions[found];
        def.called = true;
        CheckCall(st, called, def.parameterCount, def.validParameters, findings_);
        return;
      }
      char header[256];
      const std::string name(called);
      if (outline_.definitions.empty() &&
          FindRegistrySubroutine(name.c_str(), header, sizeof header)) {
        char names[MAX_PARAMETERS][NAME_SIZE];
        int count = 0;
        const bool valid = ReadSubroutineParameters(header, names, &count);
        CheckCall(st, called, valid ? count : 0, valid, findings_);
        return;
      }
      findings_->AddSystem(st.block, MSG_ERROR, 292, "CALL failed - Subroutine '%s' not defined",
                           name.c_str());
    });
  }
}

void ScriptChecks::Impl::Definitions() {
  const auto& defs = outline_.definitions;
  const std::vector<bool> twice = DefinedBefore(defs);
  for (size_t i = 0; i < defs.size(); ++i) {
    if (twice[i]) {
      findings_->AddLint(defs[i].block, LINT_DEFINED_TWICE, defs[i].name);
    } else if (!defs[i].called) {
      findings_->AddLint(defs[i].block, LINT_NEVER_CALLED, defs[i].name);
    }
  }
  for (const uint32_t block : outline_.hiddenDefinitions) {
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

// Variables in the order of the text; an assignment anywhere before a read counts, in
// whatever branch it stands (best effort: what a run takes depends on its values).
void ScriptChecks::Impl::Variables(int level, const SubroutineOutline* def) {
  assigned_.StartNew();
  warned_.StartNew();
  if (def) {
    char parameters[MAX_PARAMETERS][NAME_SIZE];
    int count = 0;
    if (ReadDefinitionParameters(*def, parameters, &count)) {
      for (int k = 0; k < count; ++k) {
        const uint32_t id = table_.Lookup(Upper(parameters[k]));
        if (id != NameTable::NONE) assigned_.Mark(id);
      }
    }
  }
  VariablesOf(level);
}

void ScriptChecks::Impl::VariablesOf(int level) {
  ForEachOfLevel(outline_, level, [&](const OutlineStatement& st) {
    const bool repeat = st.kind == SC_REPEAT;
    if (repeat) VariablesOf(st.body);  // the UNTIL condition is read after the body
    for (uint32_t e = 0; e < st.expressionCount; ++e)
      Facts(outline_.expressions[st.firstExpression + e]);
    for (uint32_t t = 0; t < st.targetCount; ++t)
      assigned_.Mark(table_.BaseOf(outline_.targets[st.firstTarget + t].name));
    if (!repeat) VariablesOf(st.body);
    VariablesOf(st.alternative);
  });
}

void ScriptChecks::Impl::Facts(const ExpressionFacts& facts) {
  const ScriptUses& uses = outline_.uses;
  for (uint32_t r = 0; r < facts.readCount; ++r) {
    const VariableUse& read = uses.reads[facts.firstRead + r];
    const uint32_t base = table_.BaseOf(read.name);
    if (predefined_[base] || assigned_.Marked(base) || warned_.Marked(base)) continue;
    warned_.Mark(base);
    const std::string name(table_.Text(read.name));
    findings_->AddSystem(read.offset, MSG_WARNING, 152, "Undefined variable '%s' used",
                         name.c_str());
  }
  for (uint32_t p = 0; p < facts.pointerCount; ++p)
    assigned_.Mark(table_.BaseOf(uses.pointers[facts.firstPointer + p].name));
}

// A loop whose condition reads nothing that its body (or the clock) can change, and whose
// body holds no EXIT or RETURN, ends only at the loop limit once it has started.
void ScriptChecks::Impl::Loops(const OutlineMark& since) {
  for (size_t level = since.levels; level < outline_.levels.size(); ++level) {
    ForEachOfLevel(outline_, int(level), [&](const OutlineStatement& st) {
      if ((st.kind != SC_WHILE && st.kind != SC_REPEAT) || !st.closed) return;
      if (st.conditionType == VT_NONE) return;
      const ExpressionFacts condition =
          st.condition >= 0 ? outline_.expressions[size_t(st.condition)] : ExpressionFacts{};
      if (condition.calls > 0) return;
      // A constant condition that lets the loop end by itself is no trap.
      const bool constant = st.conditionType == VT_INT || st.conditionType == VT_REAL ||
                            st.conditionType == VT_STRING;
      if (constant && st.conditionTrue == (st.kind == SC_REPEAT)) return;
      changed_.StartNew();
      bool leaves = false;
      ForEachStatement(outline_, st.body, [&](const OutlineStatement& inner) {
        leaves |= inner.kind == SC_EXIT || inner.kind == SC_RETURN;
        for (uint32_t t = 0; t < inner.targetCount; ++t)
          changed_.Mark(table_.BaseOf(outline_.targets[inner.firstTarget + t].name));
        for (uint32_t e = 0; e < inner.expressionCount; ++e) {
          const ExpressionFacts& f = outline_.expressions[inner.firstExpression + e];
          for (uint32_t p = 0; p < f.pointerCount; ++p)
            changed_.Mark(table_.BaseOf(outline_.uses.pointers[f.firstPointer + p].name));
        }
      });
      if (leaves) return;
      bool canChange = false;
      for (uint32_t r = 0; r < condition.readCount; ++r) {
        const uint32_t base = table_.BaseOf(outline_.uses.reads[condition.firstRead + r].name);
        canChange |= changed_.Marked(base) || changing_[base];
      }
      if (canChange) return;
      const char* word = st.kind == SC_WHILE ? "WHILE" : "UNTIL";
      char limit[64];
      if (names_.maxLoop < 0)
        FormatText(limit, sizeof limit, "it never ends (no loop limit)");
      else
        FormatText(limit, sizeof limit,
                   "it stops only at the loop limit (iMaxLoop %i) with warning 151",
                   names_.maxLoop);
      char text[256];
      FormatText(text, sizeof text,
                 "%s condition cannot change in the loop and no EXIT or RETURN leaves it: %s",
                 word, limit);
      findings_->AddLint(st.block, LINT_CONSTANT_LOOP, text);
    });
  }
}

ScriptChecks::ScriptChecks(ScriptOutline* outline, const ExecContext& context,
                           const ScriptNames& names, Findings* findings)
    : impl_(std::make_unique<Impl>(outline, context, names, findings)) {}
ScriptChecks::~ScriptChecks() = default;

void ScriptChecks::Calls(const OutlineMark& since) { impl_->Calls(since); }
void ScriptChecks::Variables(int level, const SubroutineOutline* def) {
  impl_->Variables(level, def);
}
void ScriptChecks::Loops(const OutlineMark& since) { impl_->Loops(since); }
void ScriptChecks::Definitions() { impl_->Definitions(); }
