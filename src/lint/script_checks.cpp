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

// Resolves every CALL as a run would (the page's definitions in their order, the registry
// only for a page without any), then looks at the definitions themselves.
void CheckSubroutines(ScriptOutline* outline, const ExecContext& c, Findings* findings) {
  const DefinitionIndex index(outline->definitions);
  for (int level = 0; level < int(outline->levels.size()); ++level) {
    ForEachOfLevel(*outline, level, [&](const OutlineStatement& st) {
      if (st.kind != SC_CALL || st.calledLength == 0) return;
      const std::string_view called(c.pTextStart + st.called, st.calledLength);
      const uint32_t found = index.Serving(called);
      if (found != DefinitionIndex::NONE) {
        SubroutineOutline& def = outline->definitions[found];
        def.called = true;
        CheckCall(st, called, def.parameterCount, def.validParameters, findings);
        return;
      }
      char header[256];
      const std::string name(called);
      if (outline->definitions.empty() && FindRegistrySubroutine(name.c_str(), header, sizeof header)) {
        char names[MAX_PARAMETERS][NAME_SIZE];
        int count = 0;
        const bool valid = ReadSubroutineParameters(header, names, &count);
        CheckCall(st, called, valid ? count : 0, valid, findings);
        return;
      }
      findings->AddSystem(st.block, MSG_ERROR, 292, "CALL failed - Subroutine '%s' not defined",
                          name.c_str());
    });
  }
  const auto& defs = outline->definitions;
  const std::vector<bool> twice = DefinedBefore(defs);
  for (size_t i = 0; i < defs.size(); ++i) {
    if (twice[i]) {
      findings->AddLint(defs[i].block, LINT_DEFINED_TWICE, defs[i].name);
    } else if (!defs[i].called) {
      findings->AddLint(defs[i].block, LINT_NEVER_CALLED, defs[i].name);
    }
  }
  for (const uint32_t block : outline->hiddenDefinitions) {
    const char* d = c.pTextStart + block;
    const char* s = SkipBlanks(d + c.iCmdStartLen, c.pTextEnd);
    const char* name = SkipBlanks(s + 10, c.pTextEnd);
    const char* p = name;
    while (p < c.pTextEnd && IsNameChar(*p)) ++p;
    char text[256];
    FormatText(text, sizeof text, "Subroutine '%.*s' is never found by CALL: %s", int(p - name),
               name,
               s != d + c.iCmdStartLen
                   ? "a blank before SUBROUTINE hides it"
                   : "a RETURN block before it counts as nesting in CALL's search");
    findings->AddLint(block, LINT_UNREACHABLE_DEFINITION, text);
  }
}

namespace {

// Marks by name number that belong to one walk or one loop: a new serial number starts a
// new set without clearing the old one.
class NameMarks {
 public:
  explicit NameMarks(size_t names) : marks_(names, 0) {}
  void StartNew() { ++serial_; }
  void Mark(uint32_t id) { marks_[id] = serial_; }
  bool Marked(uint32_t id) const { return marks_[id] == serial_; }

 private:
  std::vector<uint32_t> marks_;
  uint32_t serial_ = 1;
};

// The names of a set of bases (upper case) that the outline has a number for.
std::vector<bool> FlagsOf(const NameTable& names, const std::set<std::string>& bases) {
  std::vector<bool> flags(names.Size(), false);
  for (const std::string& base : bases) {
    const uint32_t id = names.Lookup(base);
    if (id != NameTable::NONE) flags[id] = true;
  }
  return flags;
}

// Variables in the order of the text; an assignment anywhere before a read counts, in
// whatever branch it stands (best effort: what a run takes depends on its values).
class VariableWalk {
 public:
  VariableWalk(const ScriptOutline& outline, Findings* findings, std::vector<bool> predefined)
      : outline_(outline),
        names_(outline.uses.names),
        findings_(findings),
        predefined_(std::move(predefined)),
        assigned_(names_.Size()),
        warned_(names_.Size()) {}

  // A walk of its own: nothing assigned, nothing warned of yet, but the bases known.
  void Start(const std::vector<uint32_t>& known) {
    assigned_.StartNew();
    warned_.StartNew();
    for (uint32_t base : known) assigned_.Mark(base);
  }

  void Level(int level) {
    ForEachOfLevel(outline_, level, [&](const OutlineStatement& st) {
      const bool repeat = st.kind == SC_REPEAT;
      if (repeat) Level(st.body);  // the UNTIL condition is read after the body
      for (uint32_t e = 0; e < st.expressionCount; ++e)
        Facts(outline_.expressions[st.firstExpression + e]);
      for (uint32_t t = 0; t < st.targetCount; ++t)
        assigned_.Mark(names_.BaseOf(outline_.targets[st.firstTarget + t].name));
      if (!repeat) Level(st.body);
      Level(st.alternative);
    });
  }

 private:
  void Facts(const ExpressionFacts& facts) {
    const ScriptUses& uses = outline_.uses;
    for (uint32_t r = 0; r < facts.readCount; ++r) {
      const VariableUse& read = uses.reads[facts.firstRead + r];
      const uint32_t base = names_.BaseOf(read.name);
      if (predefined_[base] || assigned_.Marked(base) || warned_.Marked(base)) continue;
      warned_.Mark(base);
      const std::string name(names_.Text(read.name));
      findings_->AddSystem(read.offset, MSG_WARNING, 152, "Undefined variable '%s' used",
                           name.c_str());
    }
    for (uint32_t p = 0; p < facts.pointerCount; ++p)
      assigned_.Mark(names_.BaseOf(uses.pointers[facts.firstPointer + p].name));
  }

  const ScriptOutline& outline_;
  const NameTable& names_;
  Findings* const findings_;
  const std::vector<bool> predefined_;
  NameMarks assigned_;
  NameMarks warned_;
};

}  // namespace

void CheckVariables(const ScriptOutline& outline, const ExecContext&, const ScriptNames& names,
                    Findings* findings) {
  VariableWalk walk(outline, findings, FlagsOf(outline.uses.names, names.predefined));
  walk.Start({});
  walk.Level(0);
  // A subroutine sees the predefined variables and its parameters only.
  char parameters[MAX_PARAMETERS][NAME_SIZE];
  std::vector<uint32_t> known;
  for (const SubroutineOutline& def : outline.definitions) {
    known.clear();
    int count = 0;
    if (ReadDefinitionParameters(def, parameters, &count)) {
      for (int k = 0; k < count; ++k) {
        const uint32_t id = outline.uses.names.Lookup(Upper(parameters[k]));
        if (id != NameTable::NONE) known.push_back(id);
      }
    }
    walk.Start(known);
    walk.Level(def.body);
  }
}

// A loop whose condition reads nothing that its body (or the clock) can change, and whose
// body holds no EXIT or RETURN, ends only at the loop limit once it has started.
void CheckLoops(const ScriptOutline& outline, const ExecContext&, const ScriptNames& names,
                Findings* findings) {
  const NameTable& table = outline.uses.names;
  const std::vector<bool> changing = FlagsOf(table, names.changing);
  NameMarks changed(table.Size());
  for (const OutlineStatement& st : outline.statements) {
    if ((st.kind != SC_WHILE && st.kind != SC_REPEAT) || !st.closed) continue;
    if (st.conditionType == VT_NONE) continue;
    const ExpressionFacts condition =
        st.condition >= 0 ? outline.expressions[size_t(st.condition)] : ExpressionFacts{};
    if (condition.calls > 0) continue;
    // A constant condition that lets the loop end by itself is no trap.
    const bool constant = st.conditionType == VT_INT || st.conditionType == VT_REAL ||
                          st.conditionType == VT_STRING;
    if (constant && st.conditionTrue == (st.kind == SC_REPEAT)) continue;
    changed.StartNew();
    bool leaves = false;
    ForEachStatement(outline, st.body, [&](const OutlineStatement& inner) {
      leaves |= inner.kind == SC_EXIT || inner.kind == SC_RETURN;
      for (uint32_t t = 0; t < inner.targetCount; ++t)
        changed.Mark(table.BaseOf(outline.targets[inner.firstTarget + t].name));
      for (uint32_t e = 0; e < inner.expressionCount; ++e) {
        const ExpressionFacts& f = outline.expressions[inner.firstExpression + e];
        for (uint32_t p = 0; p < f.pointerCount; ++p)
          changed.Mark(table.BaseOf(outline.uses.pointers[f.firstPointer + p].name));
      }
    });
    if (leaves) continue;
    bool canChange = false;
    for (uint32_t r = 0; r < condition.readCount; ++r) {
      const uint32_t base = table.BaseOf(outline.uses.reads[condition.firstRead + r].name);
      canChange |= changed.Marked(base) || changing[base];
    }
    if (canChange) continue;
    const char* word = st.kind == SC_WHILE ? "WHILE" : "UNTIL";
    char limit[64];
    if (names.maxLoop < 0)
      FormatText(limit, sizeof limit, "it never ends (no loop limit)");
    else
      FormatText(limit, sizeof limit, "it stops only at the loop limit (iMaxLoop %i) with warning 151",
                 names.maxLoop);
    char text[256];
    FormatText(text, sizeof text,
               "%s condition cannot change in the loop and no EXIT or RETURN leaves it: %s",
               word, limit);
    findings->AddLint(st.block, LINT_CONSTANT_LOOP, text);
  }
}
