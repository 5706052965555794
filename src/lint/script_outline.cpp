/*
 * Reads a page's command blocks into a flat outline whose levels, statements, expressions and
 * targets refer to each other by index, and reports findings as it reads. WalkPage walks the page
 * as one level and then collects the definitions; WalkBody takes an index into that collection, so
 * it comes after. WalkLevel finds and classifies each block, has ReadStatement read it, checks its
 * command end and chains what is kept; IF, WHILE and REPEAT call WalkLevel again for their bodies.
 * The expression readers share one table of variable uses, and Mark and Forget cut the growing
 * arrays back to an earlier state.
 */
#include "lint/script_outline.h"

#include <cstring>

#include "builtins/builtins.h"
#include "lint/block_index.h"
#include "lint/delimiter_search.h"
#include "platform/text.h"
#include "script/nesting.h"
#include "script/statement.h"
#include "script/subroutine.h"

namespace {

// Bounds the argument loop of ReadCall, which also ends it if a read makes no headway. Text from a
// 65th argument on stays unread and falls to CheckEnd.
constexpr int MAX_CALL_ARGUMENTS = 64;
constexpr size_t IGNORED_TEXT_SHOWN = 40;

// Blocks that tell the checks nothing once read: they are reported where they stand and
// not kept in the outline.
bool KeptInOutline(int kind) {
  // A matched ELSE, ENDIF, UNTIL or ENDWHILE never reaches ReadStatement, because the body's walk
  // stops before it. One that does arrive there is stray and only gives an error.
  switch (kind) {
    case SC_INVALID:
    case SC_COMMENT:
    case SC_SUBROUTINE:
    case SC_ELSE:
    case SC_ENDIF:
    case SC_UNTIL:
    case SC_ENDWHILE: return false;
    default: return true;
  }
}

bool IsConstant(const Value& v) {
  return v.iType == VT_INT || v.iType == VT_REAL || v.iType == VT_STRING;
}

// Call this only after IsConstant: every type but the two numeric ones is taken for a string. A
// string is false only when empty, so the string "0" is true while the integer 0 is false.
bool ConstantTruth(const Value& v) {
  switch (v.iType) {
    case VT_INT: return v.iValue != 0;
    case VT_REAL: return v.dValue != 0.0;
    default: return v.cValue[0] != '\0';
  }
}

}  // namespace

OutlineBuilder::OutlineBuilder(const ExecContext& context, Findings* findings)
    : c_(context),
      findings_(findings),
      starts_(context, context.cCmdStart.data(), context.iCmdStartLen),
      ends_(context, context.cCmdEnd.data(), context.iCmdEndLen),
      matches_(context),
      furthest_(context.pTextStart) {}

// A statement's expressions must lie side by side, as only the first index and a count are kept.
// With 7 expressions in the outline, two more give firstExpression 7 and count 2, and the calls
// return 7 and 8. No nested statement may therefore be walked between two expressions of the same
// statement. Empty facts take no place and return -1.
int32_t OutlineBuilder::KeepFacts(OutlineStatement* st, const ExpressionFacts& facts) {
  if (facts.Empty()) return -1;
  if (st->expressionCount == 0) st->firstExpression = uint32_t(outline_.expressions.size());
  outline_.expressions.push_back(facts);
  ++st->expressionCount;
  return int32_t(outline_.expressions.size() - 1);
}

// Without a command end the walk goes on right after the keyword, but never past the text: "ELSE"
// with 3 characters left moves 3. An empty keyword then leaves the position where it was.
const char* OutlineBuilder::SkipPastEnd(const char* position, const char* keyword) {
  const char* p = ends_.From(position);
  if (p) return p + c_.iCmdEndLen;
  const size_t rest = position < c_.pTextEnd ? size_t(c_.pTextEnd - position) : 0;
  const size_t skip = std::strlen(keyword);
  return position + (skip < rest ? skip : rest);
}

const char* OutlineBuilder::Expression(OutlineStatement* st, const char* pos, int mode,
                                       Value* value) {
  ExpressionReader reader(c_, c_.pTextStart, findings_, &outline_.uses);
  const char* stop = reader.Read(pos, mode, value);
  KeepFacts(st, reader.Facts());
  return stop;
}

// conditionTrue is also false for a condition that is not constant, so it means something only
// together with conditionType. The condition index is -1 when the reader gathered no facts.
const char* OutlineBuilder::Condition(OutlineStatement* st, const char* pos) {
  ExpressionReader reader(c_, c_.pTextStart, findings_, &outline_.uses);
  Value value;
  const char* stop = reader.Read(pos, EVAL_PLAIN, &value);
  st->condition = KeepFacts(st, reader.Facts());
  st->conditionType = int8_t(value.iType);
  st->conditionTrue = IsConstant(value) && ConstantTruth(value);
  return stop;
}

// At least one expression is read, even when nothing follows the keyword, and each comma leads to
// one more read. Only a single comma is skipped before the first.
const char* OutlineBuilder::ParameterList(OutlineStatement* st, const char* p) {
  const char* end = c_.pTextEnd;
  if (p < end && *p == ',') ++p;
  Value v;
  for (;;) {
    p = Expression(st, p, EVAL_PLAIN, &v);
    if (p >= end || *p != ',') break;
    ++p;
  }
  return p;
}

// LOG, EVENT and the header commands: count parameters, each after any commas. A run stops
// at the first parameter of the wrong type; all of them are read here.
const char* OutlineBuilder::Parameters(OutlineStatement* st, const char* p, int count) {
  Value v;
  // The first parameter is read exactly where the keyword ends, without skipping commas; the later
  // ones skip the commas before them.
  for (int k = 0; k < count; ++k) p = Expression(st, k == 0 ? p : SkipCommas(p), EVAL_PLAIN, &v);
  return p;
}

// A block whose statement leaves text unread before the command end, or that has no
// command end at all.
void OutlineBuilder::CheckEnd(const char* block, const char* stop, bool completed,
                              const KnownEnd& known) {
  // IF, WHILE and REPEAT look up their command end before walking their bodies, and that result is
  // reused here if it belongs to the same stop. A null from means that nothing was looked up.
  const char* close = known.from && known.from == stop ? known.close : ends_.From(stop);
  const std::string_view end = ViewOf(c_.cCmdEnd);
  if (!close) {
    // If no command end follows this point, none follows a later one either, so a single finding
    // stands for the rest of the text.
    if (!reportedUnclosed_)
      findings_->AddLint(OffsetOf(block), LINT_UNCLOSED_BLOCK,
                         "Command block not closed: no '" + std::string(end) + "' follows");
    reportedUnclosed_ = true;
    return;
  }
  // A statement that failed, or that reads no text of its own, says nothing about ignored text.
  // The missing command end above is reported for such blocks too.
  if (!completed) return;
  std::string_view rest(stop, size_t(close - stop));
  const std::string_view start = ViewOf(c_.cCmdStart);
  // With "[" and "]" as delimiters, "[WRITE a [WRITE b]" leaves " [WRITE b" before the only "]".
  // The start delimiter in it shows that this end was meant for the second block.
  if (rest.find(start) != std::string_view::npos) {
    findings_->AddLint(OffsetOf(block), LINT_UNCLOSED_BLOCK,
                       "Command block not closed before the next '" + std::string(start) +
                           "': its '" + std::string(end) + "' is the next block's");
    return;
  }
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return;
  // The cut comes after the trimming, so the limit counts shown text only. The offset reported
  // next is that of the first character that is not blank.
  if (rest.size() > IGNORED_TEXT_SHOWN) rest = rest.substr(0, IGNORED_TEXT_SHOWN);
  findings_->AddLint(OffsetOf(rest.data()), LINT_IGNORED_TEXT, rest);
}

// Block matching counts an IF as nesting only when "IF " follows the delimiter directly.
void OutlineBuilder::CheckNesting(const char* block, const char* s, bool inIf) {
  // inIf stays true through a WHILE or REPEAT inside an IF, since the enclosing IF is still
  // searching for its ENDIF.
  if (!inIf) return;
  // q is where block matching looks for the keyword, s where the statement reader found it after
  // blanks. They differ for " IF a", which gets the first message; "IF(a)" has q equal to s and
  // gets the second.
  const char* q = block + c_.iCmdStartLen;
  if (AsciiStartsWithNoCase(std::string_view(q, size_t(c_.pTextEnd - q)), "IF ")) return;
  const char* why = q != s
                        ? "A blank before IF hides it from block matching: the enclosing IF "
                          "ends at this IF's ENDIF"
                        : "IF without a blank after it is not counted as nesting: the "
                          "enclosing IF ends at this IF's ENDIF";
  findings_->AddLint(OffsetOf(block), LINT_UNMATCHED_KEYWORD, why);
}

// Returning s itself is a signal: the word was reported as an unknown function, and ReadStatement
// then keeps CheckEnd from reporting its text again.
const char* OutlineBuilder::ReadWord(OutlineStatement* st, const char* s) {
  const char* end = c_.pTextEnd;
  int n = 0;
  while (n < NAME_SIZE - 1 && IsNameChar(s[n])) ++n;
  const std::string word(s, size_t(n));
  OperatorEntry function;
  ExpressionReader reader(c_, c_.pTextStart, findings_, &outline_.uses);
  if (NameIsFunction(FunctionTable, word.c_str(), size_t(n), &function)) {
    // A function-call statement: as the interpreter reads it, a missing "(" is reported and
    // the character in its place is taken for it.
    const char* p = s + n;
    p = SkipBlanks(p, end);
    if (p >= end || *p != '(')
      findings_->AddSystem(OffsetOf(p), MSG_ERROR, 276, "%s", "( expected after function name");
    DataStack stack;
    CallOutcome outcome;
    const char* stop = CallFunction(reader, function, word.c_str(), s, p, end, &stack, &outcome);
    // The same reader serves the whole call, so one facts record covers the function and its
    // arguments.
    KeepFacts(st, reader.Facts());
    return stop;
  }

  // An assignment: targets separated by commas, blanks and equals signs, an expression.
  NameTable& names = outline_.uses.names;
  char name[NAME_SIZE];
  const char* p = reader.ReadReference(s, name);
  // Set even when no target follows, because it is also the size to which the targets are cut back
  // if the word turns out to be an unknown function.
  st->firstTarget = uint32_t(outline_.targets.size());
  if (name[0] != '\0') {
    outline_.targets.push_back({names.Intern(name), OffsetOf(s)});
    st->targetCount = 1;
    // "a,b=1" gives two targets that share one value. At most 16 are kept. A comma with no name
    // after it ends the list, and reading goes on just behind that comma.
    while (p < end && *p == ',' && st->targetCount < 16) {
      const char* next = reader.ReadReference(p + 1, name);
      p += 1;
      if (name[0] == '\0') break;
      outline_.targets.push_back({names.Intern(name), OffsetOf(p)});
      ++st->targetCount;
      p = next;
    }
  }
  bool equals = false;
  while (p < end && (IsBlank(*p) || *p == '=')) equals |= *p++ == '=';
  // A lone name without an equals sign is no assignment. Followed by "(", it is taken for an
  // unknown function and its target is dropped, so no variable counts as set. Otherwise it is
  // reported as an unknown command, but the target stays and the text after it is still read as an
  // expression.
  if (!equals && st->targetCount == 1) {
    if (p < end && *p == '(') {
      findings_->AddLint(OffsetOf(s), LINT_UNKNOWN_FUNCTION, word);
      outline_.targets.resize(st->firstTarget);
      st->targetCount = 0;
      KeepFacts(st, reader.Facts());
      return s;
    }
    findings_->AddLint(OffsetOf(s), LINT_UNKNOWN_COMMAND, word);
  }
  Value v;
  const char* stop = reader.Read(p, EVAL_PLAIN, &v);
  KeepFacts(st, reader.Facts());
  return stop;
}

const char* OutlineBuilder::ReadCall(OutlineStatement* st, const char* s) {
  const char* name = nullptr;
  const char* paren = nullptr;
  if (!ReadCalledName(s + 4, c_, &name, &paren)) {
    // The error added here also keeps CheckEnd from reporting the rest of the block as ignored
    // text.
    findings_->AddSystem(st->block, MSG_ERROR, 291, "%s",
                         "CALL failed - Subroutine name invalid or too long");
    return name;
  }
  // The name is kept as a place in the text, not as a copy: a name at offset 120 with its "(" at
  // 126 is stored as 120 and length 6.
  st->called = OffsetOf(name);
  st->calledLength = uint8_t(paren - name);
  // The arguments as CALL reads them; all of them are counted.
  const char* end = c_.pTextEnd;
  const char* p = paren + 1;
  Value argument;
  for (int k = 1; k <= MAX_CALL_ARGUMENTS; ++k) {
    p = SkipBlanks(p, end);
    // Tested before each argument, so "()" counts 0 and "(a,)" counts 1. The comma between
    // arguments is skipped if present but not demanded.
    if (p >= end || *p == ')') break;
    p = Expression(st, p, EVAL_ARGUMENT, &argument);
    ++st->arguments;
    // The failed argument has been counted already, so a failure in the second leaves arguments at
    // 2. Clearing validArguments stops CheckCall from calling the CALL short of arguments, as
    // those after the failure were never counted.
    if (argument.iType == VT_NONE) {
      st->validArguments = false;
      break;
    }
    p = SkipBlanks(p, end);
    if (p < end && *p == ',') ++p;
  }
  if (p < end && *p == ')') ++p;
  return p;
}

// Returns where the condition's reading stopped, which CheckEnd needs, while next tells where the
// level goes on after the whole IF. If next is left unset, ends is set instead.
const char* OutlineBuilder::ReadIf(OutlineStatement* st, const char* s, const char* end,
                                   int depth, bool subroutine, bool inIf, const char** next,
                                   bool* ends, KnownEnd* known) {
  const char* block = c_.pTextStart + st->block;
  CheckNesting(block, s, inIf);
  const char* stop = Condition(st, s + 2);
  known->from = stop;
  known->close = ends_.From(stop);
  const char* b = SkipPastEnd(stop, "");
  // The search is bounded by the enclosing level's end, so an ENDIF that belongs further out is
  // not taken.
  const char* e = matches_.Find(BlockIndex::ENDIF_OF_IF, b, end);
  if (!e) {
    findings_->AddSystem(st->block, MSG_ERROR, 251, "%s", "Syntax: ENDIF missing");
    // Without an ENDIF the rest of the level becomes the body. The caller must stop afterwards, or
    // the same blocks would be walked and reported twice; closed stays false.
    st->body = WalkLevel(b, end, depth + 1, true, subroutine);
    *ends = true;
    return stop;
  }
  st->closed = true;
  const char* x = matches_.Find(BlockIndex::ELSE_OF_IF, b, e);
  // The body ends at the ELSE if there is one. Walking on to the ENDIF would meet that ELSE as a
  // stray block.
  st->body = WalkLevel(b, x ? x : e, depth + 1, true, subroutine);
  if (x) st->alternative = WalkLevel(SkipPastEnd(x, "ELSE"), e, depth + 1, true, subroutine);
  *next = SkipPastEnd(e, "ENDIF");
  return stop;
}

const char* OutlineBuilder::ReadWhile(OutlineStatement* st, const char* s, const char* end,
                                      int depth, bool subroutine, bool inIf, const char** next,
                                      bool* ends, KnownEnd* known) {
  const char* stop = Condition(st, s + 5);
  known->from = stop;
  known->close = ends_.From(stop);
  const char* b = SkipPastEnd(stop, "");
  const char* e = matches_.Find(BlockIndex::END_OF_WHILE, b, end);
  if (!e) {
    findings_->AddSystem(st->block, MSG_ERROR, 251, "%s", "Syntax: ENDWHILE missing");
    // Passes inIf on unchanged, where an IF passes true: only an enclosing IF can be ended early
    // by a badly written inner one.
    st->body = WalkLevel(b, end, depth + 1, inIf, subroutine);
    *ends = true;
    return stop;
  }
  st->closed = true;
  st->body = WalkLevel(b, e, depth + 1, inIf, subroutine);
  *next = SkipPastEnd(e, "ENDWHILE");
  return stop;
}

// The condition stands at the far end, so the body is walked first and the condition's facts come
// after those of the body in the outline. They are still this statement's first expression, which
// keeps its run unbroken.
const char* OutlineBuilder::ReadRepeat(OutlineStatement* st, const char* s, const char* end,
                                       int depth, bool subroutine, bool inIf,
                                       const char** next, bool* ends, KnownEnd* known) {
  known->from = s;
  known->close = ends_.From(s);
  const char* b = SkipPastEnd(s, "REPEAT");
  const char* u = matches_.Find(BlockIndex::UNTIL_OF_REPEAT, b, end);
  if (!u) {
    findings_->AddSystem(st->block, MSG_ERROR, 251, "%s", "Syntax: UNTIL missing");
    st->body = WalkLevel(b, end, depth + 1, inIf, subroutine);
    *ends = true;
    return s;
  }
  st->closed = true;
  st->body = WalkLevel(b, u, depth + 1, inIf, subroutine);
  // Steps over the start delimiter and the five letters of UNTIL, which relies on the match having
  // the keyword directly after the delimiter.
  const char* stop = Condition(st, u + c_.iCmdStartLen + 5);
  // WalkLevel never visits the matched UNTIL block, so its command end is checked here. Success is
  // judged by the condition's type, not by the error count that WalkLevel compares.
  CheckEnd(u, stop, st->conditionType != VT_NONE, KnownEnd{});
  *next = SkipPastEnd(stop, "");
  return s;  // the REPEAT block itself reads nothing
}

const char* OutlineBuilder::ReadStatement(OutlineStatement* st, const char* s, const char* end,
                                          int depth, bool inIf, bool subroutine,
                                          const char** next, bool* ends, bool* readsText,
                                          KnownEnd* known) {
  Value v;
  // A closing keyword with no opener is stepped over as a whole block, and the level goes on
  // behind it.
  auto stray = [&](const char* message, const char* keyword) {
    findings_->AddSystem(st->block, MSG_ERROR, 251, "%s", message);
    *next = SkipPastEnd(s, keyword);
    return s;
  };
  *readsText = true;
  switch (st->kind) {
    case SC_IF: return ReadIf(st, s, end, depth, subroutine, inIf, next, ends, known);
    case SC_WHILE: return ReadWhile(st, s, end, depth, subroutine, inIf, next, ends, known);
    case SC_REPEAT:
      *readsText = false;
      return ReadRepeat(st, s, end, depth, subroutine, inIf, next, ends, known);
    // The number added to s in these cases is the length of the keyword, so it must change along
    // with the keyword.
    case SC_WRITE: return ParameterList(st, s + 5);
    case SC_FILE: return Expression(st, s + 4, EVAL_PLAIN, &v);
    case SC_LOG: return Parameters(st, s + 3, 2);
    case SC_EVENT: return Parameters(st, s + 5, 3);
    case SC_SETHEADER:
    case SC_ADDHEADER: return Parameters(st, s + 9, 2);
    case SC_HEADER: return Parameters(st, s + 6, 2);
    case SC_RETURN:
    case SC_EXIT: {
      *ends = true;
      // RETURN and EXIT end only the level they stand in. Inside an IF, the blocks after them up
      // to the ELSE or ENDIF are not walked, but those after the ENDIF are.
      const char* p = s + (st->kind == SC_RETURN ? 6 : 4);
      p = SkipBlanks(p, c_.pTextEnd);
      const size_t n = size_t(c_.iCmdEndLen);
      // A bare RETURN or EXIT has no value, so no expression is read. The length is compared first
      // to keep memcmp inside the text.
      if (size_t(c_.pTextEnd - p) >= n && std::memcmp(p, c_.cCmdEnd.data(), n) == 0) return p;
      return Expression(st, p, EVAL_PLAIN, &v);
    }
    case SC_CALL: return ReadCall(st, s);
    case SC_ELSE: *readsText = false; return stray("Syntax: ELSE before IF", "ELSE");
    case SC_ENDIF: *readsText = false; return stray("Syntax: ENDIF before IF", "ENDIF");
    case SC_UNTIL: *readsText = false; return stray("Syntax: UNTIL before REPEAT", "UNTIL");
    case SC_ENDWHILE:
      *readsText = false;
      return stray("Syntax: ENDWHILE before WHILE", "ENDWHILE");
    // A definition ends the level being walked. Bodies are read separately by WalkBody, once
    // FindDefinitions has listed them.
    case SC_SUBROUTINE: *readsText = false; *ends = true; return s;
    case SC_INVALID:
      *readsText = false;
      // The walk resumes just behind the start delimiter, not behind the command end, so a block
      // that starts within this one's text is still found.
      findings_->AddSystem(st->block, MSG_ERROR, 250, "%s", "Syntax: Keyword invalid or missing");
      *next = s;  // the block's text goes out with the next piece
      return s;
    case SC_COMMENT: *readsText = false; return s;
    default: {
      const char* stop = ReadWord(st, s);
      if (stop == s) *readsText = false;  // a name meant as a function: reported already
      return stop;
    }
  }
}

int OutlineBuilder::WalkLevel(const char* first, const char* end, int depth, bool inIf,
                              bool subroutine) {
  // An index, not a reference, because nested walks append to the same array and may move it.
  const int index = int(outline_.levels.size());
  outline_.levels.push_back({});
  // The level was added before this test, so the caller gets a valid index to an empty level. The
  // error is given once, however many branches go too deep.
  if (depth > MAX_LEVEL_DEPTH) {
    if (!reportedDepth_)
      findings_->AddSystem(OffsetOf(first), MSG_ERROR, 264, "Command blocks nested too deeply",
                           nullptr);
    reportedDepth_ = true;
    return index;
  }
  int32_t last = -1;
  const char* pos = first;
  while (pos < end) {
    const char* d = NextBlock(pos);
    // A block that starts at or after end belongs to an outer level, which picks it up itself.
    if (!d || d >= end) break;
    if (d > furthest_) furthest_ = d;
    const char* s = d + c_.iCmdStartLen;
    s = SkipBlanks(s, c_.pTextEnd);
    // Kept as a local until it is complete: nested walks grow the statements array, and a pointer
    // into it could go stale while the body is read.
    OutlineStatement st;
    st.kind = uint8_t(ClassifyStatement(s));
    st.block = OffsetOf(d);
    const char* next = nullptr;
    bool ends = false;
    bool readsText = false;
    KnownEnd known;
    // Comparing this count after the read shows whether the statement reported an error, which
    // makes any text left over a consequence rather than a finding.
    const size_t before = findings_->ErrorCount();
    const char* stop =
        ReadStatement(&st, s, end, depth, inIf, subroutine, &next, &ends, &readsText, &known);
    CheckEnd(d, stop, readsText && findings_->ErrorCount() == before, known);
    if (!next) next = SkipPastEnd(stop, "");
    if (KeptInOutline(st.kind)) {
      const int32_t k = int32_t(outline_.statements.size());
      // Bodies are stored before the statement that holds them. A first IF with two kept
      // statements in its body puts those at 0 and 1 and itself at 2, so the level's
      // firstStatement is 2. Order within a level follows the next links, not neighbouring places.
      outline_.statements.push_back(st);
      if (last < 0)
        outline_.levels[size_t(index)].firstStatement = k;
      else
        outline_.statements[size_t(last)].next = k;
      last = k;
    }
    if (ends) break;
    pos = next;
  }
  return index;
}

// A definition as CALL sees it. The header is read no further than a called name can
// reach (a list that is never closed would run to the end of the text, for each of
// thousands of definitions); the parameters are read from the list's "(" on, as far as
// their reading goes, which is never past the header's end.
SubroutineOutline OutlineBuilder::Describe(const char* block) {
  SubroutineOutline def;
  def.block = OffsetOf(block);
  const char* end = c_.pTextEnd;
  // The 10 is the length of SUBROUTINE, which is taken to stand directly after the delimiter.
  const char* start = SkipBlanks(block + c_.iCmdStartLen + 10, end);
  const char* p = start;
  while (p < end && IsNameChar(*p)) ++p;
  // The name and the list are views into the page's text, so the outline is usable only as long as
  // that text is.
  def.name = std::string_view(start, size_t(p - start));
  ExecContext near = c_;
  near.pTextEnd = size_t(end - start) > size_t(NAME_SIZE) ? start + NAME_SIZE : end;
  def.header = ReadSubroutineHeader(start, near);
  if (p < end && *p == '(') def.list = std::string_view(p, size_t(end - p));
  char names[MAX_PARAMETERS][NAME_SIZE];
  int count = 0;
  def.validParameters = ReadDefinitionParameters(def, names, &count);
  // An unreadable list counts as 0 parameters, and validParameters tells it apart from a list that
  // really has none.
  def.parameterCount = uint8_t(def.validParameters ? count : 0);
  return def;
}

// The definitions in the order CALL searches them, and the SUBROUTINE blocks it never
// reaches.
void OutlineBuilder::FindDefinitions() {
  const char* text = c_.pTextStart;
  auto& defs = outline_.definitions;
  for (const char* block = NextDefinitionBlock(text, c_, true); block;) {
    defs.push_back(Describe(block));
    block = NextDefinitionBlock(block + c_.iCmdStartLen, c_, false);
  }
  // Every block that the interpreter reads as SUBROUTINE; the definitions are in the order
  // of the text too, so one pass over both finds those CALL does not reach.
  size_t k = 0;
  // Steps over the start delimiter only, so blocks that begin inside another block's text are
  // looked at as well.
  for (const char* d = NextBlock(text); d; d = NextBlock(d + c_.iCmdStartLen)) {
    const char* s = SkipBlanks(d + c_.iCmdStartLen, c_.pTextEnd);
    if (ClassifyStatement(s) != SC_SUBROUTINE) continue;
    const uint32_t at = OffsetOf(d);
    while (k < defs.size() && defs[k].block < at) ++k;
    // With definitions at 100 and 300 and SUBROUTINE blocks at 100, 200 and 300, the block at 200
    // meets definition 300 and is hidden. Since k never moves back, both lists must be in rising
    // order.
    if (k < defs.size() && defs[k].block == at) continue;
    outline_.hiddenDefinitions.push_back(at);
  }
}

void OutlineBuilder::WalkPage() {
  WalkLevel(c_.pTextStart, c_.pTextEnd, 0, false, false);
  FindDefinitions();
}

// extent is the distance from the body's start to the furthest block met at any depth, and 0 when
// there is none. furthest_ is therefore reset before the walk.
int OutlineBuilder::WalkBody(size_t k, size_t* extent) {
  const SubroutineOutline& def = outline_.definitions[k];
  const char* body = SkipPastEnd(c_.pTextStart + def.block + c_.iCmdStartLen, "");
  // The body has no end mark of its own here: the walk is bounded by BODY_LIMIT or the end of the
  // text, and stops earlier at a RETURN, EXIT or SUBROUTINE on its top level.
  const char* end = size_t(c_.pTextEnd - body) > size_t(BODY_LIMIT) ? body + BODY_LIMIT
                                                                      : c_.pTextEnd;
  furthest_ = body;
  const int level = WalkLevel(body, end, 0, false, true);
  outline_.definitions[k].body = level;
  *extent = size_t(furthest_ - body);
  return level;
}

// Covers the six arrays that a walk appends to. Names already interned and the definitions are not
// part of it and outlive a Forget.
OutlineMark OutlineBuilder::Mark() const {
  return {outline_.levels.size(),      outline_.statements.size(), outline_.expressions.size(),
          outline_.targets.size(),     outline_.uses.reads.size(), outline_.uses.pointers.size()};
}

// Indices handed out after the mark are void from here on, including a definition's body level set
// by WalkBody. Marks must be undone newest first: a mark larger than the present sizes would add
// blank entries instead of removing any.
void OutlineBuilder::Forget(const OutlineMark& mark) {
  outline_.levels.resize(mark.levels);
  outline_.statements.resize(mark.statements);
  outline_.expressions.resize(mark.expressions);
  outline_.targets.resize(mark.targets);
  outline_.uses.reads.resize(mark.reads);
  outline_.uses.pointers.resize(mark.pointers);
}

// A definition without a "(" has an empty list and gives false with a count of 0. The names array
// must have room for MAX_PARAMETERS entries, as in Describe.
bool ReadDefinitionParameters(const SubroutineOutline& def, char (*names)[NAME_SIZE],
                              int* count) {
  *count = 0;
  return !def.list.empty() && ReadSubroutineParameters(def.list, names, count);
}

