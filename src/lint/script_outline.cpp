#include "lint/script_outline.h"

#include <cstring>

#include "builtins/builtins.h"
#include "platform/text.h"
#include "script/nesting.h"
#include "script/statement.h"
#include "script/subroutine.h"

namespace {

constexpr int BODY_LIMIT = 8192;  // characters of a page subroutine's body that CALL copies
constexpr int MAX_CALL_ARGUMENTS = 64;
constexpr size_t IGNORED_TEXT_SHOWN = 40;


class OutlineBuilder {
 public:
  OutlineBuilder(const ExecContext& context, Findings* findings, const VisitorTags* visitor)
      : c_(context), findings_(findings), visitor_(visitor) {}

  ScriptOutline Build();

 private:
  // One level from first to end (end excluded); returns its index.
  int WalkLevel(const char* first, const char* end, int depth, bool inIf, bool subroutine);

  // Each reads the statement st (its class, block and start set) and returns where its
  // reading stopped; *next is set where the level goes on when that is not just after the
  // command end that follows, *ends when the statement ends its level, *readsText when
  // text left before the command end would be ignored.
  const char* ReadStatement(OutlineStatement* st, const char* end, int depth, bool inIf,
                            bool subroutine, const char** next, bool* ends, bool* readsText);
  const char* ReadWord(OutlineStatement* st);
  const char* ReadCall(OutlineStatement* st);
  const char* ReadIf(OutlineStatement* st, const char* end, int depth, bool subroutine,
                     bool inIf, const char** next, bool* ends);
  // inIf: the statement lies in the body of an IF, whose block matching passes over it.
  const char* ReadWhile(OutlineStatement* st, const char* end, int depth, bool subroutine,
                        bool inIf, const char** next, bool* ends);
  const char* ReadRepeat(OutlineStatement* st, const char* end, int depth, bool subroutine,
                         bool inIf, const char** next, bool* ends);

  // An expression of st read from pos; *value gets its result.
  const char* Expression(OutlineStatement* st, const char* pos, int mode, Value* value);
  // Parameters of WRITE (a list) and of the commands with fixed parameters.
  const char* ParameterList(OutlineStatement* st, const char* pos);
  const char* Parameters(OutlineStatement* st, const char* pos, int count);

  void CheckEnd(const char* block, const char* stop, bool completed);
  void CheckNesting(const OutlineStatement& st, bool inIf);
  void FindDefinitions(ScriptOutline* outline);

  size_t OffsetOf(const char* p) const { return size_t(p - c_.pTextStart); }
  const char* SkipCommas(const char* p) const {
    while (p < c_.pTextEnd && *p == ',') ++p;
    return p;
  }

  const ExecContext& c_;
  Findings* const findings_;
  const VisitorTags* const visitor_;
  ScriptOutline outline_;
  bool reportedUnclosed_ = false;
  bool reportedDepth_ = false;
};

const char* OutlineBuilder::Expression(OutlineStatement* st, const char* pos, int mode,
                                       Value* value) {
  st->expressions.emplace_back();
  ExpressionReader reader(c_, c_.pTextStart, findings_, &st->expressions.back(), visitor_);
  return reader.Read(pos, mode, value);
}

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
  for (int k = 0; k < count; ++k) p = Expression(st, k == 0 ? p : SkipCommas(p), EVAL_PLAIN, &v);
  return p;
}

// A block whose statement leaves text unread before the command end, or that has no
// command end at all.
void OutlineBuilder::CheckEnd(const char* block, const char* stop, bool completed) {
  const char* close = FindDelimiter(stop, c_, c_.cCmdEnd.data(), c_.iCmdEndLen);
  const std::string_view end = ViewOf(c_.cCmdEnd);
  if (!close) {
    if (!reportedUnclosed_)
      findings_->AddLint(OffsetOf(block), LINT_UNCLOSED_BLOCK,
                         "Command block not closed: no '" + std::string(end) + "' follows");
    reportedUnclosed_ = true;
    return;
  }
  if (!completed) return;
  std::string_view rest(stop, size_t(close - stop));
  const std::string_view start = ViewOf(c_.cCmdStart);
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
  findings_->AddLint(OffsetOf(rest.data()), LINT_IGNORED_TEXT, rest);
}

// Block matching counts an IF as nesting only when "IF " follows the delimiter directly.
void OutlineBuilder::CheckNesting(const OutlineStatement& st, bool inIf) {
  if (!inIf) return;
  const char* q = st.block + c_.iCmdStartLen;
  if (AsciiStartsWithNoCase(std::string_view(q, size_t(c_.pTextEnd - q)), "IF ")) return;
  const char* why = q != st.start
                        ? "A blank before IF hides it from block matching: the enclosing IF "
                          "ends at this IF's ENDIF"
                        : "IF without a blank after it is not counted as nesting: the "
                          "enclosing IF ends at this IF's ENDIF";
  findings_->AddLint(OffsetOf(st.block), LINT_UNMATCHED_KEYWORD, why);
}

const char* OutlineBuilder::ReadWord(OutlineStatement* st) {
  const char* s = st->start;
  const char* end = c_.pTextEnd;
  int n = 0;
  while (n < NAME_SIZE - 1 && IsNameChar(s[n])) ++n;
  const std::string word(s, size_t(n));
  OperatorEntry function;
  if (NameIsFunction(FunctionTable, word.c_str(), size_t(n), &function)) {
    // A function-call statement: as the interpreter reads it, a missing "(" is reported and
    // the character in its place is taken for it.
    const char* p = s + n;
    p = SkipBlanks(p, end);
    if (p >= end || *p != '(')
      findings_->AddSystem(OffsetOf(p), MSG_ERROR, 276, "%s", "( expected after function name");
    st->expressions.emplace_back();
    ExpressionReader reader(c_, c_.pTextStart, findings_, &st->expressions.back(), visitor_);
    DataStack stack;
    CallOutcome outcome;
    return CallFunction(reader, function, word.c_str(), s, p, end, &stack, &outcome);
  }

  // An assignment: targets separated by commas, blanks and equals signs, an expression.
  st->expressions.emplace_back();
  ExpressionReader reader(c_, c_.pTextStart, findings_, &st->expressions.back(), visitor_);
  char name[NAME_SIZE];
  const char* p = reader.ReadReference(s, name);
  if (name[0] != '\0') {
    st->targets.push_back({name, OffsetOf(s)});
    while (p < end && *p == ',' && st->targets.size() < 16) {
      const char* next = reader.ReadReference(p + 1, name);
      p += 1;
      if (name[0] == '\0') break;
      st->targets.push_back({name, OffsetOf(p)});
      p = next;
    }
  }
  bool equals = false;
  while (p < end && (IsBlank(*p) || *p == '=')) equals |= *p++ == '=';
  if (!equals && st->targets.size() == 1) {
    if (p < end && *p == '(') {
      findings_->AddLint(OffsetOf(s), LINT_UNKNOWN_FUNCTION, word);
      st->targets.clear();
      return s;
    }
    findings_->AddLint(OffsetOf(s), LINT_UNKNOWN_COMMAND, word);
  }
  Value v;
  return reader.Read(p, EVAL_PLAIN, &v);
}

const char* OutlineBuilder::ReadCall(OutlineStatement* st) {
  const char* name = nullptr;
  const char* paren = nullptr;
  if (!ReadCalledName(st->start + 4, c_, &name, &paren)) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 291, "%s",
                         "CALL failed - Subroutine name invalid or too long");
    return name;
  }
  st->called.assign(name, size_t(paren - name));
  // The arguments as CALL reads them; all of them are counted.
  const char* end = c_.pTextEnd;
  const char* p = paren + 1;
  Value argument;
  for (int k = 1; k <= MAX_CALL_ARGUMENTS; ++k) {
    p = SkipBlanks(p, end);
    if (p >= end || *p == ')') break;
    p = Expression(st, p, EVAL_ARGUMENT, &argument);
    ++st->arguments;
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

const char* OutlineBuilder::ReadIf(OutlineStatement* st, const char* end, int depth,
                                   bool subroutine, bool inIf, const char** next, bool* ends) {
  CheckNesting(*st, inIf);
  const char* stop = Expression(st, st->start + 2, EVAL_PLAIN, &st->condition);
  const char* b = SkipPastCommandEnd(stop, c_, "");
  const char* e = FindMatchingCommand(b, end, c_, "ENDIF", "IF ", "ENDIF");
  if (!e) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", "Syntax: ENDIF missing");
    st->body = WalkLevel(b, end, depth + 1, true, subroutine);
    *ends = true;
    return stop;
  }
  st->closer = e;
  const char* x = FindMatchingCommand(b, e, c_, "ELSE", "IF ", "ENDIF");
  st->body = WalkLevel(b, x ? x : e, depth + 1, true, subroutine);
  if (x) st->alternative = WalkLevel(SkipPastCommandEnd(x, c_, "ELSE"), e, depth + 1, true, subroutine);
  *next = SkipPastCommandEnd(e, c_, "ENDIF");
  return stop;
}

const char* OutlineBuilder::ReadWhile(OutlineStatement* st, const char* end, int depth,
                                      bool subroutine, bool inIf, const char** next,
                                      bool* ends) {
  const char* stop = Expression(st, st->start + 5, EVAL_PLAIN, &st->condition);
  const char* b = SkipPastCommandEnd(stop, c_, "");
  const char* e = FindMatchingCommand(b, end, c_, "ENDWHILE", "WHILE", "ENDWHILE");
  if (!e) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", "Syntax: ENDWHILE missing");
    st->body = WalkLevel(b, end, depth + 1, inIf, subroutine);
    *ends = true;
    return stop;
  }
  st->closer = e;
  st->body = WalkLevel(b, e, depth + 1, inIf, subroutine);
  *next = SkipPastCommandEnd(e, c_, "ENDWHILE");
  return stop;
}

const char* OutlineBuilder::ReadRepeat(OutlineStatement* st, const char* end, int depth,
                                       bool subroutine, bool inIf, const char** next,
                                       bool* ends) {
  const char* b = SkipPastCommandEnd(st->start, c_, "REPEAT");
  const char* u = FindMatchingCommand(b, end, c_, "UNTIL", "REPEAT", "UNTIL");
  if (!u) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", "Syntax: UNTIL missing");
    st->body = WalkLevel(b, end, depth + 1, inIf, subroutine);
    *ends = true;
    return st->start;
  }
  st->closer = u;
  st->body = WalkLevel(b, u, depth + 1, inIf, subroutine);
  const char* stop = Expression(st, u + c_.iCmdStartLen + 5, EVAL_PLAIN, &st->condition);
  CheckEnd(u, stop, st->condition.iType != VT_NONE);
  *next = SkipPastCommandEnd(stop, c_, "");
  return st->start;  // the REPEAT block itself reads nothing
}

const char* OutlineBuilder::ReadStatement(OutlineStatement* st, const char* end, int depth,
                                          bool inIf, bool subroutine, const char** next,
                                          bool* ends, bool* readsText) {
  const char* s = st->start;
  Value v;
  auto stray = [&](const char* message, const char* keyword) {
    findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 251, "%s", message);
    *next = SkipPastCommandEnd(s, c_, keyword);
    return s;
  };
  *readsText = true;
  switch (st->kind) {
    case SC_IF: return ReadIf(st, end, depth, subroutine, inIf, next, ends);
    case SC_WHILE: return ReadWhile(st, end, depth, subroutine, inIf, next, ends);
    case SC_REPEAT:
      *readsText = false;
      return ReadRepeat(st, end, depth, subroutine, inIf, next, ends);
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
      const char* p = s + (st->kind == SC_RETURN ? 6 : 4);
      p = SkipBlanks(p, c_.pTextEnd);
      const size_t n = size_t(c_.iCmdEndLen);
      if (size_t(c_.pTextEnd - p) >= n && std::memcmp(p, c_.cCmdEnd.data(), n) == 0) return p;
      return Expression(st, p, EVAL_PLAIN, &v);
    }
    case SC_CALL: return ReadCall(st);
    case SC_ELSE: *readsText = false; return stray("Syntax: ELSE before IF", "ELSE");
    case SC_ENDIF: *readsText = false; return stray("Syntax: ENDIF before IF", "ENDIF");
    case SC_UNTIL: *readsText = false; return stray("Syntax: UNTIL before REPEAT", "UNTIL");
    case SC_ENDWHILE:
      *readsText = false;
      return stray("Syntax: ENDWHILE before WHILE", "ENDWHILE");
    case SC_SUBROUTINE: *readsText = false; *ends = true; return s;
    case SC_INVALID:
      *readsText = false;
      findings_->AddSystem(OffsetOf(st->block), MSG_ERROR, 250, "%s",
                           "Syntax: Keyword invalid or missing");
      *next = s;  // the block's text goes out with the next piece
      return s;
    case SC_COMMENT: *readsText = false; return s;
    default: {
      const char* stop = ReadWord(st);
      if (stop == s) *readsText = false;  // a name meant as a function: reported already
      return stop;
    }
  }
}

int OutlineBuilder::WalkLevel(const char* first, const char* end, int depth, bool inIf,
                              bool subroutine) {
  const int index = int(outline_.levels.size());
  outline_.levels.push_back({first, end, subroutine, {}});
  if (depth > MAX_LEVEL_DEPTH) {
    if (!reportedDepth_)
      findings_->AddSystem(OffsetOf(first), MSG_ERROR, 264, "Command blocks nested too deeply",
                           nullptr);
    reportedDepth_ = true;
    return index;
  }
  const char* pos = first;
  while (pos < end) {
    const char* d = FindDelimiter(pos, c_, c_.cCmdStart.data(), c_.iCmdStartLen);
    if (!d || d >= end) break;
    const char* s = d + c_.iCmdStartLen;
    s = SkipBlanks(s, c_.pTextEnd);
    OutlineStatement st;
    st.kind = ClassifyStatement(s);
    st.block = d;
    st.start = s;
    const char* next = nullptr;
    bool ends = false;
    bool readsText = false;
    const size_t before = findings_->ErrorCount();
    const char* stop = ReadStatement(&st, end, depth, inIf, subroutine, &next, &ends, &readsText);
    CheckEnd(d, stop, readsText && findings_->ErrorCount() == before);
    if (!next) next = SkipPastCommandEnd(stop, c_, "");
    outline_.levels[size_t(index)].statements.push_back(std::move(st));
    if (ends) break;
    pos = next;
  }
  return index;
}

// The definitions in the order CALL searches them, and the SUBROUTINE blocks it never
// reaches; then the body of each definition as a level of its own.
void OutlineBuilder::FindDefinitions(ScriptOutline* outline) {
  const char* text = c_.pTextStart;
  for (const char* block = NextDefinitionBlock(text, c_, true); block;) {
    const char* q = block + c_.iCmdStartLen;
    SubroutineOutline def;
    def.block = block;
    def.header = std::string(ReadSubroutineHeader(q + 10, c_));
    size_t n = 0;
    while (n < def.header.size() && IsNameChar(def.header[n])) ++n;
    def.name = def.header.substr(0, n);
    char names[MAX_PARAMETERS][NAME_SIZE];
    int count = 0;
    def.validParameters = ReadSubroutineParameters(def.header, names, &count);
    for (int k = 0; k < count && def.validParameters; ++k) def.parameters.push_back(names[k]);
    outline->definitions.push_back(std::move(def));
    block = NextDefinitionBlock(q, c_, false);
  }
  // Every block that the interpreter reads as SUBROUTINE.
  for (const char* d = FindDelimiter(text, c_, c_.cCmdStart.data(), c_.iCmdStartLen); d;
       d = FindDelimiter(d + c_.iCmdStartLen, c_, c_.cCmdStart.data(), c_.iCmdStartLen)) {
    const char* s = d + c_.iCmdStartLen;
    s = SkipBlanks(s, c_.pTextEnd);
    if (ClassifyStatement(s) != SC_SUBROUTINE) continue;
    bool found = false;
    for (const SubroutineOutline& def : outline->definitions) found |= def.block == d;
    if (!found) outline->hiddenDefinitions.push_back(d);
  }
  for (SubroutineOutline& def : outline->definitions) {
    const char* body = SkipPastCommandEnd(def.block + c_.iCmdStartLen, c_, "");
    const char* end = size_t(c_.pTextEnd - body) > size_t(BODY_LIMIT) ? body + BODY_LIMIT
                                                                        : c_.pTextEnd;
    def.body = WalkLevel(body, end, 0, false, true);
  }
}

ScriptOutline OutlineBuilder::Build() {
  WalkLevel(c_.pTextStart, c_.pTextEnd, 0, false, false);
  FindDefinitions(&outline_);
  return std::move(outline_);
}

}  // namespace

ScriptOutline BuildScriptOutline(const ExecContext& context, Findings* findings,
                                 const VisitorTags* visitor) {
  OutlineBuilder builder(context, findings, visitor);
  return builder.Build();
}
