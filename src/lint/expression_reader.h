#pragma once
// Expressions read by the evaluator's own single pass (script/evaluation.h) with a backend
// that runs nothing: constants keep their values, everything a run would compute
// (variables, operators, function results) is an unknown operand, and the messages the
// pass gives become findings at their place in the text. What the expression reads and
// where it may write is recorded for the script checks, and what each operand holds of
// visitor data rides on it (visitor_flow.h), as the visitor data check tells it.
#include <cstdint>
#include <string>
#include <vector>

#include "lint/findings.h"
#include "lint/name_table.h"
#include "lint/visitor_flow.h"
#include "script/evaluation.h"

class VisitorChecks;

// The type code of an operand whose value only a run knows. It never leaves the checker.
constexpr int32_t VT_UNKNOWN = 5;

// A variable named in the text: the number of its base in the script's NameTable, where it
// is written, and its full name as a run forms it (an index only a run knows is "[*]"), in
// ScriptUses::names.
struct VariableUse {
  uint32_t base = 0;
  uint32_t offset = 0;
  uint32_t nameAt = 0;
  uint32_t nameLength = 0;
};

// The base of a full name: the name without its index ("A[001]" and "A[*]" are both "A").
std::string VariableBase(const std::string& name);

// What the expressions being read name: the bases are kept for the whole script, the uses
// only until the checks have taken them.
struct ScriptUses {
  NameTable bases;
  std::vector<VariableUse> reads;     // variables read
  std::vector<VariableUse> pointers;  // &name: variables that a function or CALL may set
  std::string names;                  // the full names of the uses, one after another

  std::string_view NameOf(const VariableUse& use) const {
    return std::string_view(names).substr(use.nameAt, use.nameLength);
  }
  VariableUse Use(const char* name, uint32_t offset);
  void Clear() {
    reads.clear();
    pointers.clear();
    names.clear();
  }
};

// What one expression reads and may write: its stretches of ScriptUses' lists.
struct ExpressionFacts {
  uint32_t firstRead = 0, readCount = 0;
  uint32_t firstPointer = 0, pointerCount = 0;
  uint32_t calls = 0;  // built-in functions called
  bool Empty() const { return readCount == 0 && pointerCount == 0 && calls == 0; }
};

class ExpressionReader {
 public:
  // base: the start of the page text that offsets count from. What the expressions read
  // goes to uses; Facts() tells which of its uses are this reader's. visitor: what the
  // variables hold of visitor data, and where a function sets one through a pointer (null:
  // no visitor data is followed).
  ExpressionReader(const ExecContext& context, const char* base, Findings* findings,
                   ScriptUses* uses, VisitorChecks* visitor = nullptr)
      : context_(context), base_(base), findings_(findings), uses_(uses), visitor_(visitor) {
    facts_.firstRead = uint32_t(uses->reads.size());
    facts_.firstPointer = uint32_t(uses->pointers.size());
  }

  const ExpressionFacts& Facts() const { return facts_; }

  // What a value that Read gave holds of visitor data (only an unknown one can hold some).
  static VisitorTaint TaintOf(const Value& value) {
    return value.iType == VT_UNKNOWN ? VisitorTaint::On(value) : VisitorTaint{};
  }

  // One expression from pos in mode (EVAL_PLAIN or EVAL_ARGUMENT), as a run would read it:
  // returns where it stopped; *result is the constant it is, VT_UNKNOWN, or VT_NONE when a
  // run would fail on its text.
  const char* Read(const char* pos, int mode, Value* result);

  // A variable reference (a name with its [index]) from pos, as assignment targets and
  // pointers are read; the full name goes to name.
  const char* ReadReference(const char* pos, char* name);

  // A function called with argc arguments on stack (the first one deepest), written at
  // nameStart: checks what can be known before a run (the format of STR).
  void CheckCall(const OperatorEntry& function, DataStack* stack, int argc, const char* nameStart);

  // The backend of Evaluation and ReadVariableReference.
  int Push(DataStack* stack, int32_t type, int32_t i, double d, const char* text);
  int PushConstantAt(DataStack* stack, int32_t type, int32_t i, double d, const char* text,
                     const char* first, const char* last);
  bool Apply(DataStack* stack, const OperatorEntry& op);
  bool Call(DataStack* stack, const OperatorEntry& function, int argc, const char* nameStart);
  const char* Argument(const char* from, const char* end, Value* result);
  const char* Index(const char* from, const char* end, Value* result);
  const char* Reference(const char* from, const char* end, char* name);
  bool Suffix(const Value& index, char* name);
  bool PushVariable(DataStack* stack, const char* name, const char* nameStart);
  PointerOutcome PushPointer(DataStack* stack, const char* name, const char* nameStart);
  void Report(const char* at, uint32_t kind, int id, const char* format, const char* arg);

 private:
  const char* Evaluate(const char* from, const char* end, int mode, Value* result);
  size_t OffsetOf(const char* at) const { return at ? size_t(at - base_) : 0; }
  // The variable a pointer operand names (by base), or NameTable::NONE.
  uint32_t PointedAt(const Value& operand) const;

  const ExecContext& context_;
  const char* const base_;
  Findings* const findings_;
  ScriptUses* const uses_;
  VisitorChecks* const visitor_;
  ExpressionFacts facts_;
  int evaluationDepth_ = 0;  // evaluations nested in the one being read
  // The variable read last, where its reference ended: a "(" right after it means the
  // name was meant as a function.
  const char* current_ = nullptr;  // start of the expression being read, for messages
                                   // that name no place of their own
  const char* lastVariableStart_ = nullptr;
  const char* lastVariableEnd_ = nullptr;
};
