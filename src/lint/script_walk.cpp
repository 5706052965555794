/*
 * Walks a page's script the way a run would read it, but takes both branches of an IF and each
 * loop body once, and evaluates conditions only as far as their constants allow. WalkLevel goes
 * from block to block; ReadStatement picks the reader for a block, and the readers of IF, WHILE
 * and REPEAT call WalkLevel again for their bodies. What is read goes to checks_, and messages go
 * to findings_. The expression readers share uses_, which has to be handed on and cleared before
 * the next expression is read. Definitions must be collected before a body can be walked by its
 * index.
 */
#include "lint/script_walk.h"

#include <array>
#include <cstring>

#include "builtins/builtins.h"
#include "platform/text.h"
#include "script/nesting.h"
#include "script/statement.h"
#include "script/subroutine.h"

namespace {

// Bounds the reading of one CALL: after 64 arguments the loop stops, whatever follows.
constexpr int MAX_CALL_ARGUMENTS = 64;
// Reading of targets stops at this count, which bounds the writes into the statement's target
// array.
constexpr int MAX_TARGETS = 16;
constexpr size_t IGNORED_TEXT_SHOWN = 40;

bool IsConstant(const Value& v) {
  return v.iType == VT_INT || v.iType == VT_REAL || v.iType == VT_STRING;
}

// Call this only after IsConstant: the default case takes the value for a string. A string is true
// when it is not empty, so the string "0" is true while the integer 0 is false.
bool ConstantTruth(const Value& v) {
  switch (v.iType) {
    case VT_INT: return v.iValue != 0;
    case VT_REAL: return v.dValue != 0.0;
    default: return v.cValue[0] != '\0';
  }
}

}  // namespace

ScriptWalker::ScriptWalker(const ExecContext& context, Findings* findings)
    : c_(context),
      findings_(findings),
      starts_(context, context.cCmdStart.data(), context.iCmdStartLen),
      ends_(context, context.cCmdEnd.data(), context.iCmdEndLen),
      matches_(context),
      furthest_(context.pTextStart) {}

// The facts hold indexes into uses_, so the checks must see them before Clear. Clearing happens
// for empty facts too, so that the next reader starts with empty lists.
void ScriptWalker::Hand(const ExpressionReader& reader) {
  const ExpressionFacts& facts = reader.Facts();
  if (!facts.Empty()) checks_->Expression(facts, uses_);
  uses_.Clear();
}

// Returns the place just after the next command end. Without one it steps over the keyword
// instead, but not past the text: with "ENDIF" and 3 characters left it moves 3. An empty keyword
// then leaves the position unchanged.
const char* ScriptWalker::SkipPastEnd(const char* position, const char* keyword) {
  const char* p = ends_.From(position);
  if (p) return p + c_.iCmdEndLen;
  const size_t rest = position < c_.pTextEnd ? size_t(c_.pTextEnd - position) : 0;
  const size_t skip = std::strlen(keyword);
  return position + (skip < rest ? skip : rest);
}

// The uses are already handed on and cleared when this returns; a caller that still needs them has
// to work with the reader itself, as ParameterList and Condition do.
const char* ScriptWalker::Expression(const char* pos, int mode, Value* value) {
  ExpressionReader reader = Reader();
  const char* stop = reader.Read(pos, mode, value);
  Hand(reader);
  return stop;
}

// Unlike Expression, this leaves uses_ filled. The caller must pass the facts to the checks and
// clear uses_ itself, at the point where a run would come to the condition.
const char* ScriptWalker::Condition(const char* pos, ScriptChecks::LoopCondition* condition,
                                    ExpressionFacts* facts) {
  ExpressionReader reader = Reader();
  Value value;
  const char* stop = reader.Read(pos, EVAL_PLAIN, &value);
  *facts = reader.Facts();
  condition->type = value.iType;
  // False stands both for a constant that is false and for a value not known here; the type tells
  // the two apart.
  condition->truth = IsConstant(value) && ConstantTruth(value);
  condition->calls = facts->calls;
  // The variables are copied out because WHILE clears uses_ before it walks the body, while
  // EndLoop needs them after it.
  condition->reads.clear();
  for (uint32_t r = 0; r < facts->readCount; ++r)
    condition->reads.push_back(uses_.reads[facts->firstRead + r].base);
  return stop;
}

const char* ScriptWalker::ParameterList(const char* p) {
  const char* end = c_.pTextEnd;
  // One comma directly after the keyword is passed over. At least one expression is then read,
  // even if nothing follows.
  if (p < end && *p == ',') ++p;
  Value v;
  for (;;) {
    ExpressionReader reader = Reader();
    p = reader.Read(p, EVAL_PLAIN, &v);
    // Must come before Hand, which clears the uses_ that this check looks at.
    checks_->Write(ExpressionReader::TaintOf(v), uses_);
    Hand(reader);
    if (p >= end || *p != ',') break;
    ++p;
  }
  return p;
}

// LOG, EVENT and the header commands: count parameters, each after any commas. A run stops
// at the first parameter of the wrong type; all of them are read here.
const char* ScriptWalker::Parameters(const char* p, int count) {
  Value v;
  // The first parameter is read from p as it stands; commas are skipped only before the later
  // ones. With "a,,b" and a count of 2, both commas are passed and b is the second parameter.
  for (int k = 0; k < count; ++k) p = Expression(k == 0 ? p : SkipCommas(p), EVAL_PLAIN, &v);
  return p;
}

// A block whose statement leaves text unread before the command end, or that has no
// command end at all.
void ScriptWalker::CheckEnd(const char* block, const char* stop, bool completed,
                            const KnownEnd& known) {
  // The remembered end counts only if it was searched from this very stop. A default KnownEnd has
  // a null from and so leads to a new search.
  const char* close = known.from && known.from == stop ? known.close : ends_.From(stop);
  const std::string_view end = ViewOf(c_.cCmdEnd);
  if (!close) {
    // Once no command end follows one block, none follows the blocks after it either, so one
    // message stands for them all.
    if (!reportedUnclosed_)
      findings_->AddLint(OffsetOf(block), LINT_UNCLOSED_BLOCK,
                         "Command block not closed: no '" + std::string(end) + "' follows");
    reportedUnclosed_ = true;
    return;
  }
  // After an error, or for a statement that takes no text, what is left before the end says
  // nothing new.
  if (!completed) return;
  std::string_view rest(stop, size_t(close - stop));
  const std::string_view start = ViewOf(c_.cCmdStart);
  // A command start before the command end means that the end was written for a later block, so
  // the text between is not reported as ignored.
  if (rest.find(start) != std::string_view::npos) {
    findings_->AddLint(OffsetOf(block), LINT_UNCLOSED_BLOCK,
                       "Command block not closed before the next '" + std::string(start) +
                           "': its '" + std::string(end) + "' is the next block's");
    return;
  }
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return;
  if (rest.size() > IGNORED_TEXT_SHOWN) rest = rest.substr(0, IGNORED_TEXT_SHOWN);
  // rest is still a view into the page's text after trimming and cutting, so its start gives the
  // place of the ignored text.
  findings_->AddLint(OffsetOf(rest.data()), LINT_IGNORED_TEXT, rest);
}

// Block matching counts an IF as nesting only when "IF " follows the delimiter directly.
void ScriptWalker::CheckNesting(const char* block, const char* s, bool inIf) {
  if (!inIf) return;
  // q is the character right after the delimiter and s the first one that is not blank. If they
  // differ, blanks stand before IF; if they are equal, the blank after it is missing, as in "IF(".
  const char* q = block + c_.iCmdStartLen;
  if (AsciiStartsWithNoCase(std::string_view(q, size_t(c_.pTextEnd - q)), "IF ")) return;
  const char* why = q != s
                        ? "A blank before IF hides it from block matching: the enclosing IF "
                          "ends at this IF's ENDIF"
                        : "IF without a blank after it is not counted as nesting: the "
                          "enclosing IF ends at this IF's ENDIF";
  findings_->AddLint(OffsetOf(block), LINT_UNMATCHED_KEYWORD, why);
}

// A name in FunctionTable is read as a function call, whatever follows it. Other words are tried
// as assignment targets, and reported as unknown when a single one has no equals sign after it.
const char* ScriptWalker::ReadWord(WalkedStatement* st, const char* s) {
  const char* end = c_.pTextEnd;
  int n = 0;
  while (n < NAME_SIZE - 1 && IsNameChar(s[n])) ++n;
  const std::string word(s, size_t(n));
  OperatorEntry function;
  ExpressionReader reader = Reader();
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
    Hand(reader);
    return stop;
  }

  // An assignment: targets separated by commas, blanks and equals signs, an expression.
  char name[NAME_SIZE];
  const char* p = reader.ReadReference(s, name);
  if (name[0] != '\0') {
    // The variable is recorded by its base, and set later by WalkLevel. For "a,b = 1" the targets
    // are a and b, the loop below passes " = ", and the expression is read from the 1.
    st->targets[st->targetCount++] = uses_.bases.BaseOf(name);
    while (p < end && *p == ',' && st->targetCount < MAX_TARGETS) {
      const char* next = reader.ReadReference(p + 1, name);
      p += 1;
      // No name after the comma ends the list; p already stands behind that comma, and the
      // expression is read from there.
      if (name[0] == '\0') break;
      st->targets[st->targetCount++] = uses_.bases.BaseOf(name);
      p = next;
    }
  }
  bool equals = false;
  while (p < end && (IsBlank(*p) || *p == '=')) equals |= *p++ == '=';
  if (!equals && st->targetCount == 1) {
    if (p < end && *p == '(') {
      findings_->AddLint(OffsetOf(s), LINT_UNKNOWN_FUNCTION, word);
      // Without this, WalkLevel would record the unknown function's name as a variable that was
      // set. Returning s tells ReadStatement that the word is already reported.
      st->targetCount = 0;
      Hand(reader);
      return s;
    }
    // The reading goes on after this message: the word stays a target, and what follows is read as
    // its value.
    findings_->AddLint(OffsetOf(s), LINT_UNKNOWN_COMMAND, word);
  }
  Value v;
  const char* stop = reader.Read(p, EVAL_PLAIN, &v);
  // Kept for WalkLevel, which gives the same taint to each of the targets.
  st->value = ExpressionReader::TaintOf(v);
  Hand(reader);
  return stop;
}

const char* ScriptWalker::ReadCall(WalkedStatement* st, const char* s) {
  const char* name = nullptr;
  const char* paren = nullptr;
  // The name is looked for after the four letters of CALL.
  if (!ReadCalledName(s + 4, c_, &name, &paren)) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 291, "%s",
                         "CALL failed - Subroutine name invalid or too long");
    return name;
  }
  // The arguments as CALL reads them; all of them are counted.
  const char* end = c_.pTextEnd;
  const char* p = paren + 1;
  int arguments = 0;
  bool valid = true;
  Value argument;
  std::array<VisitorTaint, MAX_PARAMETERS> taints{};  // of the arguments a definition takes
  // A comma after an argument is optional, and a closing bracket ends the list even after a comma:
  // "(1,2,)" gives two arguments.
  for (int k = 1; k <= MAX_CALL_ARGUMENTS; ++k) {
    p = SkipBlanks(p, end);
    if (p >= end || *p == ')') break;
    p = Expression(p, EVAL_ARGUMENT, &argument);
    // Arguments beyond MAX_PARAMETERS are still counted, so that the check can compare the number,
    // but their taint is not kept.
    if (arguments < MAX_PARAMETERS) taints[size_t(arguments)] = ExpressionReader::TaintOf(argument);
    ++arguments;
    // An argument without a value is counted too, but ends the reading and makes the call invalid.
    if (argument.iType == VT_NONE) {
      valid = false;
      break;
    }
    p = SkipBlanks(p, end);
    if (p < end && *p == ',') ++p;
  }
  if (p < end && *p == ')') ++p;
  if (paren > name)
    checks_->Call(OffsetOf(st->block), std::string_view(name, size_t(paren - name)), arguments,
                  valid, taints.data(), arguments < MAX_PARAMETERS ? arguments : MAX_PARAMETERS);
  return p;
}

// The condition is read first, then ENDIF is sought from the body's start, and ELSE only between
// the two. Both branches are walked one after the other, and *next is set behind ENDIF so that the
// level does not read them again.
const char* ScriptWalker::ReadIf(WalkedStatement* st, const char* s, const char* end,
                                 int depth, bool subroutine, bool inIf, const char** next,
                                 bool* ends, KnownEnd* known) {
  CheckNesting(st->block, s, inIf);
  Value v;
  const char* stop = Expression(s + 2, EVAL_PLAIN, &v);
  known->from = stop;
  known->close = ends_.From(stop);
  const char* b = SkipPastEnd(stop, "");
  const char* e = matches_.Find(BlockIndex::ENDIF_OF_IF, b, end);
  if (!e) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", "Syntax: ENDIF missing");
    // Without ENDIF the rest of the level is walked as the body. The level must then end, or the
    // same blocks would be walked twice.
    WalkLevel(b, end, depth + 1, true, subroutine);
    *ends = true;
    return stop;
  }
  const char* x = matches_.Find(BlockIndex::ELSE_OF_IF, b, e);
  WalkLevel(b, x ? x : e, depth + 1, true, subroutine);
  if (x) WalkLevel(SkipPastEnd(x, "ELSE"), e, depth + 1, true, subroutine);
  *next = SkipPastEnd(e, "ENDIF");
  return stop;
}

const char* ScriptWalker::ReadWhile(WalkedStatement* st, const char* s, const char* end,
                                    int depth, bool subroutine, bool inIf, const char** next,
                                    bool* ends, KnownEnd* known) {
  ScriptChecks::LoopCondition condition;
  condition.repeat = false;
  condition.block = OffsetOf(st->block);
  ExpressionFacts facts;
  const char* stop = Condition(s + 5, &condition, &facts);
  // The condition's uses go out before the body is walked, since the expressions in the body fill
  // uses_ anew.
  if (!facts.Empty()) checks_->Expression(facts, uses_);
  uses_.Clear();
  known->from = stop;
  known->close = ends_.From(stop);
  const char* b = SkipPastEnd(stop, "");
  const char* e = matches_.Find(BlockIndex::END_OF_WHILE, b, end);
  if (!e) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", "Syntax: ENDWHILE missing");
    WalkLevel(b, end, depth + 1, inIf, subroutine);
    *ends = true;
    return stop;
  }
  // BeginLoop and EndLoop enclose exactly the walk of the body; the value from the first must be
  // given to the second. A loop without its closing block gets neither call.
  const ScriptChecks::LoopStart body = checks_->BeginLoop();
  // inIf is passed on unchanged: a loop inside an IF still lies in the text that the IF's block
  // matching passes over.
  WalkLevel(b, e, depth + 1, inIf, subroutine);
  checks_->EndLoop(condition, body);
  *next = SkipPastEnd(e, "ENDWHILE");
  return stop;
}

const char* ScriptWalker::ReadRepeat(WalkedStatement* st, const char* s, const char* end,
                                     int depth, bool subroutine, bool inIf, const char** next,
                                     bool* ends, KnownEnd* known) {
  // The search starts from s because s is also what this method returns as its stop; otherwise
  // CheckEnd could not use the remembered end.
  known->from = s;
  known->close = ends_.From(s);
  const char* b = SkipPastEnd(s, "REPEAT");
  const char* u = matches_.Find(BlockIndex::UNTIL_OF_REPEAT, b, end);
  if (!u) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", "Syntax: UNTIL missing");
    WalkLevel(b, end, depth + 1, inIf, subroutine);
    *ends = true;
    return s;
  }
  const ScriptChecks::LoopStart body = checks_->BeginLoop();
  WalkLevel(b, u, depth + 1, inIf, subroutine);
  ScriptChecks::LoopCondition condition;
  condition.repeat = true;
  condition.block = OffsetOf(st->block);
  ExpressionFacts facts;
  // The 5 is the length of UNTIL, which is taken to follow the delimiter of the found block
  // directly.
  const char* stop = Condition(u + c_.iCmdStartLen + 5, &condition, &facts);
  // The loop's check sees what its body changed, not what its own condition points at.
  checks_->EndLoop(condition, body);
  if (!facts.Empty()) checks_->Expression(facts, uses_);
  uses_.Clear();
  // UNTIL's block is checked here because the level goes on behind it and does not meet it as a
  // statement. A condition without a value suppresses the report on ignored text.
  CheckEnd(u, stop, condition.type != VT_NONE, KnownEnd{});
  *next = SkipPastEnd(stop, "");
  return s;  // the REPEAT block itself reads nothing
}

const char* ScriptWalker::ReadStatement(WalkedStatement* st, const char* s, const char* end,
                                        int depth, bool inIf, bool subroutine,
                                        const char** next, bool* ends, bool* readsText,
                                        KnownEnd* known) {
  Value v;
  // A closing block without its opener is reported and passed over, and the level goes on behind
  // it.
  auto stray = [&](const char* message, const char* keyword) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", message);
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
    // The number added to s in these cases is the length of the keyword, so that reading starts
    // right behind it.
    case SC_WRITE: return ParameterList(s + 5);
    case SC_FILE: return Expression(s + 4, EVAL_PLAIN, &v);
    case SC_LOG: return Parameters(s + 3, 2);
    case SC_EVENT: return Parameters(s + 5, 3);
    case SC_SETHEADER:
    case SC_ADDHEADER: return Parameters(s + 9, 2);
    case SC_HEADER: return Parameters(s + 6, 2);
    case SC_RETURN:
    case SC_EXIT: {
      *ends = true;
      const char* p = s + (st->kind == SC_RETURN ? 6 : 4);
      p = SkipBlanks(p, c_.pTextEnd);
      const size_t n = size_t(c_.iCmdEndLen);
      // The value is optional: if the command end follows at once, no expression is read. The
      // length is compared first so that memcmp stays inside the text.
      if (size_t(c_.pTextEnd - p) < n || std::memcmp(p, c_.cCmdEnd.data(), n) != 0)
        p = Expression(p, EVAL_PLAIN, &v);
      // Comes after the value is read, because the expression still belongs to the run that is
      // being left.
      checks_->Leave();
      return p;
    }
    case SC_CALL: return ReadCall(st, s);
    case SC_ELSE: *readsText = false; return stray("Syntax: ELSE before IF", "ELSE");
    case SC_ENDIF: *readsText = false; return stray("Syntax: ENDIF before IF", "ENDIF");
    case SC_UNTIL: *readsText = false; return stray("Syntax: UNTIL before REPEAT", "UNTIL");
    case SC_ENDWHILE:
      *readsText = false;
      return stray("Syntax: ENDWHILE before WHILE", "ENDWHILE");
    // A run does not go on into a definition, so the level ends here; the bodies are walked
    // separately.
    case SC_SUBROUTINE: *readsText = false; *ends = true; return s;
    case SC_INVALID:
      *readsText = false;
      findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 250, "%s",
                           "Syntax: Keyword invalid or missing");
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

void ScriptWalker::WalkLevel(const char* first, const char* end, int depth, bool inIf,
                             bool subroutine) {
  // Levels 0 to MAX_LEVEL_DEPTH are walked. A deeper one is left out, which also bounds the
  // recursion, and the message is given once for the walker.
  if (depth > MAX_LEVEL_DEPTH) {
    if (!reportedDepth_)
      findings_->AddSystem(OffsetOf(first), MSG_ERROR, 264, "Command blocks nested too deeply",
                           nullptr);
    reportedDepth_ = true;
    return;
  }
  const char* pos = first;
  while (pos < end) {
    const char* d = NextBlock(pos);
    // A block at or behind end belongs to a level above, whose own loop or reader deals with it.
    if (!d || d >= end) break;
    // Nested levels move this forward as well; Body turns it into the extent of its walk.
    if (d > furthest_) furthest_ = d;
    const char* s = d + c_.iCmdStartLen;
    s = SkipBlanks(s, c_.pTextEnd);
    WalkedStatement st;
    st.kind = ClassifyStatement(s);
    st.block = d;
    const char* next = nullptr;
    bool ends = false;
    bool readsText = false;
    KnownEnd known;
    // Compared after the statement is read: if the count has grown, in its body too, CheckEnd does
    // not look for ignored text.
    const size_t before = findings_->ErrorCount();
    const char* stop =
        ReadStatement(&st, s, end, depth, inIf, subroutine, &next, &ends, &readsText, &known);
    // An assignment's variables are set after its expression is read.
    for (int t = 0; t < st.targetCount; ++t) checks_->Assign(st.targets[t], st.value);
    CheckEnd(d, stop, readsText && findings_->ErrorCount() == before, known);
    if (!next) next = SkipPastEnd(stop, "");
    // Tested after Assign and CheckEnd, so a statement that ends its level is still checked in
    // full.
    if (ends) break;
    pos = next;
  }
}

// A definition as CALL sees it. The header is read no further than a called name can
// reach (a list that is never closed would run to the end of the text, for each of
// thousands of definitions); the parameters are read from the list's "(" on, as far as
// their reading goes, which is never past the header's end.
PageDefinition ScriptWalker::Describe(const char* block) {
  PageDefinition def;
  def.block = OffsetOf(block);
  const char* end = c_.pTextEnd;
  // The 10 is the length of SUBROUTINE.
  const char* start = SkipBlanks(block + c_.iCmdStartLen + 10, end);
  const char* p = start;
  while (p < end && IsNameChar(*p)) ++p;
  def.nameAt = OffsetOf(start);
  def.nameLength = uint32_t(p - start);
  // A copy of the context with a nearer text end keeps the header's reading short; c_ itself stays
  // as it is.
  ExecContext headerOnly = c_;
  headerOnly.pTextEnd = size_t(end - start) > size_t(NAME_SIZE) ? start + NAME_SIZE : end;
  def.headerLength = uint8_t(ReadSubroutineHeader(start, headerOnly).size());
  // The bracket must follow the name directly. "add(a,b)" gives a name length of 3 and a list at
  // the bracket, while "add (a)" sets no list.
  if (p < end && *p == '(') def.listAt = OffsetOf(p);
  char names[MAX_PARAMETERS][NAME_SIZE];
  int count = 0;
  def.validParameters = ReadDefinitionParameters(def, c_.pTextStart, c_.pTextEnd, names, &count);
  def.parameterCount = uint8_t(def.validParameters ? count : 0);
  return def;
}

void ScriptWalker::FindDefinitions() {
  const char* text = c_.pTextStart;
  for (const char* block = NextDefinitionBlock(text, c_, true); block;) {
    definitions_.push_back(Describe(block));
    block = NextDefinitionBlock(block + c_.iCmdStartLen, c_, false);
  }
  // Every block that the interpreter reads as SUBROUTINE; the definitions are in the order
  // of the text too, so one pass over both finds those CALL does not reach.
  DelimiterSearch blocks(c_, c_.cCmdStart.data(), c_.iCmdStartLen);
  // With definitions at 100 and 300 and SUBROUTINE blocks at 100, 200 and 300, k stays on the
  // definition at 300 when 200 is tested, so 200 goes to hidden_.
  size_t k = 0;
  for (const char* d = blocks.From(text); d; d = blocks.From(d + c_.iCmdStartLen)) {
    const char* s = SkipBlanks(d + c_.iCmdStartLen, c_.pTextEnd);
    if (ClassifyStatement(s) != SC_SUBROUTINE) continue;
    const uint32_t at = OffsetOf(d);
    while (k < definitions_.size() && definitions_[k].block < at) ++k;
    if (k < definitions_.size() && definitions_[k].block == at) continue;
    hidden_.push_back(at);
  }
}

void ScriptWalker::WalkPage(ScriptChecks* checks) {
  checks_ = checks;
  // A null definition marks the run of the page itself.
  checks_->StartRun(nullptr);
  WalkLevel(c_.pTextStart, c_.pTextEnd, 0, false, false);
}

void ScriptWalker::WalkBody(size_t k, ScriptChecks* checks, size_t* extent) {
  Body(k, checks, extent, false);
}

void ScriptWalker::FollowBody(size_t k, ScriptChecks* checks, size_t* extent) {
  // Puts a Findings of its own in place of the walker's, so that the messages of this walk are
  // dropped with it. The destructor puts the page's back however the walk ends; a copy would do so
  // a second time, hence no copying.
  class Quieted {
   public:
    explicit Quieted(Findings** findings) : findings_(findings), page_(*findings) {
      *findings_ = &quiet_;
    }
    ~Quieted() { *findings_ = page_; }
    Quieted(const Quieted&) = delete;
    Quieted& operator=(const Quieted&) = delete;

   private:
    Findings** const findings_;
    Findings* const page_;
    Findings quiet_;
  };
  const Quieted quieted(&findings_);
  Body(k, checks, extent, true);
}

void ScriptWalker::Body(size_t k, ScriptChecks* checks, size_t* extent, bool followOnly) {
  checks_ = checks;
  const PageDefinition& def = definitions_[k];
  // StartRun must come before the walk, whose statements report to the checks as they are read.
  checks_->StartRun(&def, followOnly);
  const char* body = SkipPastEnd(c_.pTextStart + def.block + c_.iCmdStartLen, "");
  // At most BODY_LIMIT characters of a body are walked. The remaining length is compared first, so
  // that no pointer past the text's end is formed.
  const char* end = size_t(c_.pTextEnd - body) > size_t(BODY_LIMIT) ? body + BODY_LIMIT
                                                                      : c_.pTextEnd;
  // Set back to the body's start, so that the extent does not include blocks from an earlier walk.
  // It reaches to the delimiter of the last block met, and is 0 when there is none.
  furthest_ = body;
  WalkLevel(body, end, 0, false, true);
  *extent = size_t(furthest_ - body);
}

// names needs room for MAX_PARAMETERS entries, as Describe provides. On a missing list the count
// is 0 and names is left untouched.
bool ReadDefinitionParameters(const PageDefinition& def, const char* text, const char* end,
                              char (*names)[NAME_SIZE], int* count) {
  *count = 0;
  if (def.listAt == PageDefinition::NO_LIST) return false;
  const char* list = text + def.listAt;
  return ReadSubroutineParameters(std::string_view(list, size_t(end - list)), names, count);
}
