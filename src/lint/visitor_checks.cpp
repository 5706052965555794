#include "lint/visitor_checks.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "script/statement.h"
#include "script/subroutine.h"

namespace {

// What a variable holds of visitor data: its source, and whether it is tag text that is
// still escaped.
struct Held {
  std::string source;
  bool escaped = false;
};
// Variables (bases, upper case) that hold visitor data.
using Holders = std::map<std::string, Held>;

struct Origin {
  std::string source;   // as written: GET, GETFORMFIELD(), %HTTP_REFERER%
  size_t at = 0;        // where it shows in the expression
  std::string through;  // the variable it came through, as written; empty when direct
  bool escaped = false; // only escaped tag text
};

// Whether the flow holds visitor data, given what the variables hold, and from where:
// unescaped data wins over escaped tag text.
bool Resolve(const VisitorFlow& flow, const Holders& held, Origin* origin) {
  if (flow.direct) {
    *origin = {flow.source.text, flow.source.offset, "", false};
    return true;
  }
  bool found = false;
  for (const VisitorFlow::Variable& v : flow.variables) {
    auto it = held.find(VariableBase(v.name));
    if (it == held.end()) continue;
    const bool escaped = it->second.escaped && !v.decoded;
    if (found && escaped) continue;
    *origin = {it->second.source, v.offset, v.name, escaped};
    found = true;
    if (!escaped) return true;
  }
  if (!found && flow.tag) {
    *origin = {flow.tagSource.text, flow.tagSource.offset, "", true};
    found = true;
  }
  return found;
}

std::string Upper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Walks the levels in the order of the text, as CheckVariables does: an assignment sets
// what its targets hold (visitor data or none) for what follows it, in whatever branch.
class VisitorWalk {
 public:
  VisitorWalk(const ScriptOutline& outline, Findings* findings)
      : outline_(outline), findings_(findings), parameters_(outline.definitions.size()) {}

  void Run() {
    Holders page;
    Level(0, &page);
    // A subroutine's parameter holds visitor data when a CALL passes it some; calls from
    // one subroutine to another settle in as many rounds as there are definitions.
    for (size_t round = 0; round <= outline_.definitions.size(); ++round) {
      changed_ = false;
      for (size_t d = 0; d < outline_.definitions.size(); ++d) {
        const SubroutineOutline& def = outline_.definitions[d];
        Holders held;
        for (const auto& [k, origin] : parameters_[d])
          if (k < def.parameters.size()) held[Upper(def.parameters[k])] = origin;
        Level(def.body, &held);
      }
      if (!changed_) break;
    }
  }

 private:
  void Level(int level, Holders* held) {
    if (level < 0) return;
    for (const OutlineStatement& st : outline_.levels[size_t(level)].statements) {
      const bool repeat = st.kind == SC_REPEAT;
      if (repeat) Level(st.body, held);  // the UNTIL condition is read after the body
      Statement(st, held);
      if (!repeat) Level(st.body, held);
      Level(st.alternative, held);
    }
  }

  void Statement(const OutlineStatement& st, Holders* held) {
    for (const ExpressionFacts& facts : st.expressions) {
      for (const PointerFlow& set : facts.pointerFlows) Assign(set.pointer.name, set.flow, held);
    }
    if (st.kind == SC_WORD && !st.targets.empty() && !st.expressions.empty()) {
      for (const VariableUse& target : st.targets)
        Assign(target.name, st.expressions.back().flow, held);
    }
    if (st.kind == SC_WRITE) {
      for (const ExpressionFacts& facts : st.expressions) {
        Origin origin;
        if (Resolve(facts.flow, *held, &origin) && !origin.escaped) Warn(origin);
      }
    }
    if (st.kind == SC_CALL) Pass(st, *held);
  }

  void Assign(const std::string& name, const VisitorFlow& flow, Holders* held) {
    Origin origin;
    if (Resolve(flow, *held, &origin)) {
      (*held)[VariableBase(name)] = {origin.source, origin.escaped};
    } else {
      held->erase(VariableBase(name));
    }
  }

  // The arguments of a CALL that hold visitor data, for the parameters they are passed to.
  void Pass(const OutlineStatement& st, const Holders& held) {
    for (size_t d = 0; d < outline_.definitions.size(); ++d) {
      if (!HeaderServesCall(outline_.definitions[d].header, st.called)) continue;
      for (size_t k = 0; k < st.expressions.size(); ++k) {
        Origin origin;
        if (!Resolve(st.expressions[k].flow, held, &origin)) continue;
        auto [it, added] = parameters_[d].emplace(k, Held{origin.source, origin.escaped});
        if (added || (it->second.escaped && !origin.escaped)) {
          it->second = {origin.source, origin.escaped};
          changed_ = true;
        }
      }
      return;  // CALL runs the first definition that serves it
    }
  }

  void Warn(const Origin& origin) {
    if (!warned_.insert(origin.at).second) return;
    std::string text = "Visitor data from " + origin.source;
    if (!origin.through.empty()) text += " (in '" + origin.through + "')";
    text += " reaches WRITE unescaped: wrap it in ENCODEHTML() so that it cannot add markup or "
            "script to the page";
    findings_->AddLint(origin.at, LINT_UNESCAPED_VISITOR_DATA, text);
  }

  const ScriptOutline& outline_;
  Findings* const findings_;
  std::vector<std::map<size_t, Held>> parameters_;  // per definition: index -> what it holds
  std::set<size_t> warned_;
  bool changed_ = false;
};

}  // namespace

void CheckVisitorData(const ScriptOutline& outline, Findings* findings) {
  VisitorWalk(outline, findings).Run();
}
