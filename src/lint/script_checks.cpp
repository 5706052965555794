/*
 * Judges a finished script outline without running the page, and adds findings placed by offset in
 * the page's text. Calls are matched to definitions first, which also marks each definition that a
 * call reaches, so that the unused ones can be told afterwards. Variables are followed statement
 * by statement through the levels, with a separate walk for the page and for each subroutine body.
 * Loops are judged by comparing what the condition reads with what the body sets. The outline's
 * nested bodies are levels linked by index, and a negative index stands for no body.
 */
#include "lint/script_checks.h"

#include "platform/text.h"
#include "script/statement.h"
#include "script/subroutine.h"

namespace {

// p must point into the text the context was made for; the result is the offset that findings are
// placed by.
size_t OffsetOf(const ExecContext& c, const char* p) { return size_t(p - c.pTextStart); }

// Every statement of a level and of the levels below it, in the order of the text.
template <typename Visit>
void ForEachStatement(const ScriptOutline& outline, int level, Visit&& visit) {
  if (level < 0) return;
  for (const OutlineStatement& st : outline.levels[size_t(level)].statements) {
    visit(st);
    ForEachStatement(outline, st.body, visit);
    ForEachStatement(outline, st.alternative, visit);
  }
}

std::string Upper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Compares one call with the parameters of the definition it reaches. With two parameters, a call
// passing three gets error 294 and a call passing one gets the lint finding. A shortage counts
// only when all arguments were valid, since ReadCall stops counting at the first invalid one. The
// parameters are not looked at when the definition itself is invalid.
void CheckCall(const OutlineStatement& st, const std::vector<std::string>* parameters,
               bool validParameters, const ExecContext& c, Findings* findings) {
  const size_t at = OffsetOf(c, st.block);
  if (!validParameters) {
    findings->AddSystem(at, MSG_ERROR, 293,
                        "CALL failed - Subroutine '%s' defined with invalid or missing variables",
                        st.called.c_str());
    return;
  }
  const int count = int(parameters->size());
  if (st.arguments > count) {
    findings->AddSystem(at, MSG_ERROR, 294,
                        "CALL failed - Subroutine '%s' called with invalid or missing parameters",
                        st.called.c_str());
  } else if (st.arguments < count && st.validArguments) {
    char text[256];
    FormatText(text, sizeof text, "CALL passes %i of the %i parameters of '%s'", st.arguments,
               count, st.called.c_str());
    findings->AddLint(at, LINT_FEWER_ARGUMENTS, text);
  }
}

}  // namespace

// Resolves every CALL as a run would (the page's definitions in their order, the registry
// only for a page without any), then looks at the definitions themselves.
void CheckSubroutines(ScriptOutline* outline, const ExecContext& c, Findings* findings) {
  // The levels include the bodies of subroutines, so a call made from inside a subroutine also
  // marks its target as called, even when that target is the subroutine itself.
  for (size_t level = 0; level < outline->levels.size(); ++level) {
    for (const OutlineStatement& st : outline->levels[level].statements) {
      // An empty name means ReadCall has already reported the call with error 291.
      if (st.kind != SC_CALL || st.called.empty()) continue;
      SubroutineOutline* found = nullptr;
      for (SubroutineOutline& def : outline->definitions)
        if (HeaderServesCall(def.header, st.called)) {
          found = &def;
          break;
        }
      if (found) {
        found->called = true;
        CheckCall(st, &found->parameters, found->validParameters, c, findings);
        continue;
      }
      char header[256];
      if (outline->definitions.empty() && FindRegistrySubroutine(st.called.c_str(), header, sizeof header)) {
        char names[MAX_PARAMETERS][NAME_SIZE];
        int count = 0;
        const bool valid = ReadSubroutineParameters(header, names, &count);
        // The names are read only when the header was valid; otherwise the list stays empty and
        // CheckCall reports the definition.
        std::vector<std::string> parameters(names, names + (valid ? count : 0));
        CheckCall(st, &parameters, valid, c, findings);
        continue;
      }
      findings->AddSystem(OffsetOf(c, st.block), MSG_ERROR, 292,
                          "CALL failed - Subroutine '%s' not defined", st.called.c_str());
    }
  }
  const auto& defs = outline->definitions;
  for (size_t i = 0; i < defs.size(); ++i) {
    const size_t at = OffsetOf(c, defs[i].block);
    bool twice = false;
    // Names are compared without regard to ASCII case and only with earlier definitions, so of two
    // equal names the second is reported. That one gets no further finding for being uncalled.
    for (size_t j = 0; j < i; ++j) twice |= Upper(defs[j].name) == Upper(defs[i].name);
    if (twice) {
      findings->AddLint(at, LINT_DEFINED_TWICE, defs[i].name);
    } else if (!defs[i].called) {
      findings->AddLint(at, LINT_NEVER_CALLED, defs[i].name);
    }
  }
  for (const char* block : outline->hiddenDefinitions) {
    const char* s = block + c.iCmdStartLen;
    while (s < c.pTextEnd && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')) ++s;
    // Ten characters are the length of SUBROUTINE. The header is a view with no terminator of its
    // own, which is why the name is printed below with an explicit length.
    std::string_view header = ReadSubroutineHeader(s + 10, c);
    size_t n = 0;
    while (n < header.size() && IsNameChar(header[n])) ++n;
    char text[256];
    FormatText(text, sizeof text, "Subroutine '%.*s' is never found by CALL: %s", int(n),
               header.data(),
               s != block + c.iCmdStartLen
                   ? "a blank before SUBROUTINE hides it"
                   : "a RETURN block before it counts as nesting in CALL's search");
    findings->AddLint(OffsetOf(c, block), LINT_UNREACHABLE_DEFINITION, text);
  }
}

namespace {

// Variables in the order of the text; an assignment anywhere before a read counts, in
// whatever branch it stands (best effort: what a run takes depends on its values).
class VariableWalk {
 public:
  VariableWalk(const ScriptOutline& outline, Findings* findings, std::set<std::string> known)
      : outline_(outline), findings_(findings), assigned_(std::move(known)) {}

  // Expressions are read before the targets are added, so in "x = x + 1" the x on the right is
  // still unknown and gets the warning. Both branches of an IF add to the same set.
  void Level(int level) {
    if (level < 0) return;
    for (const OutlineStatement& st : outline_.levels[size_t(level)].statements) {
      const bool repeat = st.kind == SC_REPEAT;
      if (repeat) Level(st.body);  // the UNTIL condition is read after the body
      for (const ExpressionFacts& facts : st.expressions) Facts(facts);
      for (const VariableUse& target : st.targets) assigned_.insert(VariableBase(target.name));
      if (!repeat) Level(st.body);
      Level(st.alternative);
    }
  }

 private:
  void Facts(const ExpressionFacts& facts) {
    for (const VariableUse& read : facts.reads) {
      const std::string base = VariableBase(read.name);
      // The second test runs only for a name not yet assigned, and its insertion fails on a
      // repeat, so a name is warned about once in each walk.
      if (assigned_.count(base) || !warned_.insert(base).second) continue;
      findings_->AddSystem(read.offset, MSG_WARNING, 152, "Undefined variable '%s' used",
                           read.name.c_str());
    }
    // Names passed as pointers count as set from here on, after the reads of the same expression
    // have been checked.
    for (const VariableUse& pointer : facts.pointers) assigned_.insert(VariableBase(pointer.name));
  }

  const ScriptOutline& outline_;
  Findings* const findings_;
  std::set<std::string> assigned_;
  std::set<std::string> warned_;
};

}  // namespace

void CheckVariables(const ScriptOutline& outline, const ExecContext&, const ScriptNames& names,
                    Findings* findings) {
  VariableWalk page(outline, findings, names.predefined);
  // Level 0 is the page's main text, because Build walks it before any subroutine body.
  page.Level(0);
  // A subroutine sees the predefined variables and its parameters only.
  for (const SubroutineOutline& def : outline.definitions) {
    std::set<std::string> known = names.predefined;
    for (const std::string& p : def.parameters) known.insert(Upper(p));
    VariableWalk body(outline, findings, std::move(known));
    body.Level(def.body);
  }
}

namespace {

bool IsConstant(const Value& v) {
  return v.iType == VT_INT || v.iType == VT_REAL || v.iType == VT_STRING;
}

// Call this only after IsConstant, since the default case takes the value for a string, true when
// not empty. CheckLoops compares the result with the kind of loop: WHILE 0 and UNTIL 1 end by
// themselves and are passed over, while WHILE 1 goes on to the checks.
bool ConstantTruth(const Value& v) {
  switch (v.iType) {
    case VT_INT: return v.iValue != 0;
    case VT_REAL: return v.dValue != 0.0;
    default: return v.cValue[0] != '\0';
  }
}

}  // namespace

// A loop whose condition reads nothing that its body (or the clock) can change, and whose
// body holds no EXIT or RETURN, ends only at the loop limit once it has started.
void CheckLoops(const ScriptOutline& outline, const ExecContext& c, const ScriptNames& names,
                Findings* findings) {
  for (const OutlineLevel& level : outline.levels) {
    for (const OutlineStatement& st : level.statements) {
      if ((st.kind != SC_WHILE && st.kind != SC_REPEAT) || !st.closer) continue;
      if (st.expressions.empty() || st.condition.iType == VT_NONE) continue;
      // The condition is the last expression read for a loop statement.
      const ExpressionFacts& condition = st.expressions.back();
      // A function may give a different result each time round, so such a condition is left alone.
      if (condition.calls > 0) continue;
      // A constant condition that lets the loop end by itself is no trap.
      if (IsConstant(st.condition) && ConstantTruth(st.condition) == (st.kind == SC_REPEAT))
        continue;
      std::set<std::string> changed;
      bool leaves = false;
      // Nested bodies and branches count too: an EXIT anywhere inside is enough to pass the loop
      // over, whether or not a run would reach it.
      ForEachStatement(outline, st.body, [&](const OutlineStatement& inner) {
        leaves |= inner.kind == SC_EXIT || inner.kind == SC_RETURN;
        for (const VariableUse& t : inner.targets) changed.insert(VariableBase(t.name));
        for (const ExpressionFacts& f : inner.expressions)
          for (const VariableUse& p : f.pointers) changed.insert(VariableBase(p.name));
      });
      if (leaves) continue;
      // A condition that reads no variable, such as WHILE 1, leaves this false and is reported.
      bool canChange = false;
      for (const VariableUse& read : condition.reads) {
        const std::string base = VariableBase(read.name);
        canChange |= changed.count(base) > 0 || names.changing.count(base) > 0;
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
      findings->AddLint(OffsetOf(c, st.block), LINT_CONSTANT_LOOP, text);
    }
  }
}
