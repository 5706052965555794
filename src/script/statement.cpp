// Statement classes, block matching, and the two statements that begin with a plain word:
// the function-call statement and the assignment.
#include "script/statement.h"

#include <string_view>

#include "platform/text.h"
#include "script/evaluator.h"
#include "script/function_table.h"
#include "script/vblock.h"

// ClassifyStatement returns the index in this list as the statement class, so the order must agree
// with the class codes in the header.
const char* const Keywords[KEYWORD_COUNT] = {
    "IF",        "WHILE",     "REPEAT", "WRITE", "FILE",  "LOG",   "EVENT",    "RETURN",     "EXIT",
    "SETHEADER", "ADDHEADER", "HEADER", "CALL",  "ELSE",  "ENDIF", "UNTIL",    "ENDWHILE",   "SUBROUTINE"};


// The same words with their lengths, for the classification of every statement.
constexpr std::string_view KeywordViews[KEYWORD_COUNT] = {
    "IF",        "WHILE",     "REPEAT", "WRITE", "FILE",  "LOG",   "EVENT",    "RETURN",     "EXIT",
    "SETHEADER", "ADDHEADER", "HEADER", "CALL",  "ELSE",  "ENDIF", "UNTIL",    "ENDWHILE",   "SUBROUTINE"};

constexpr int WORD_LIMIT = NAME_SIZE - 1;  // a statement's first word: at most 63 characters

int ClassifyStatement(const char* p) {
  if (!IsAsciiLetter(*p)) {
    if (*p == '!' || (p[0] == '/' && p[1] == '/')) return SC_COMMENT;
    return SC_INVALID;
  }
  int n = 0;
  while (n < WORD_LIMIT && IsNameChar(p[n])) ++n;
  const std::string_view word(p, size_t(n));
  // The length and the first letter rule out nearly every keyword before the comparison.
  const char first = AsciiUpper(word[0]);
  for (int k = 0; k < KEYWORD_COUNT; ++k)
    if (word.size() == KeywordViews[k].size() && AsciiUpper(KeywordViews[k][0]) == first &&
        AsciiEqualNoCase(word, KeywordViews[k]))
      return k;
  return SC_WORD;
}

const char* FindDelimiter(const char* from, const ExecContext& context, const char* delimiter,
                          int length) {
  // The check also protects the subtraction below, which would turn a negative distance into a
  // huge size.
  if (from >= context.pTextEnd || length <= 0) return nullptr;
  const std::string_view text(from, size_t(context.pTextEnd - from));
  const size_t at = text.find(std::string_view(delimiter, size_t(length)));
  return at == std::string_view::npos ? nullptr : from + at;
}

static bool BlockBeginsWith(const char* q, const ExecContext& context, const char* word) {
  // q may equal pTextEnd when a delimiter closes the text; the view is then empty and matches no
  // word.
  return AsciiStartsWithNoCase(std::string_view(q, size_t(context.pTextEnd - q)), word);
}

// Finds the command that belongs to the block whose opening command lies before start, skipping
// nested blocks by counting depth. With IF, ENDIF, ENDIF after start, the first ENDIF brings depth
// from 1 back to 0 and the second is returned. The result points at the command's start delimiter,
// not at its word.
const char* FindMatchingCommand(const char* start, const char* end, const ExecContext& context,
                                const char* target, const char* open, const char* close) {
  int depth = 0;
  const char* s = start;
  while (s < end) {
    const char* p = FindDelimiter(s, context, context.cCmdStart.data(), context.iCmdStartLen);
    if (!p) return nullptr;
    const char* q = p + context.iCmdStartLen;
    // Tested before open and close, because target may be the closing word itself, which would
    // otherwise only lower the depth.
    if (depth == 0 && BlockBeginsWith(q, context, target)) return p;
    if (BlockBeginsWith(q, context, open)) {
      ++depth;
    } else if (BlockBeginsWith(q, context, close)) {
      --depth;
    }
    s = q;
  }
  return nullptr;
}

// Returns the position after the next end delimiter. If there is none, it moves on by the length
// of keyword, but not beyond the text; with an empty keyword the position stays where it is.
const char* SkipPastCommandEnd(const char* position, const ExecContext& context,
                               const char* keyword) {
  const char* p = FindDelimiter(position, context, context.cCmdEnd.data(), context.iCmdEndLen);
  if (p) return p + context.iCmdEndLen;
  const size_t rest = position < context.pTextEnd ? size_t(context.pTextEnd - position) : 0;
  const size_t skip = std::string_view(keyword).size();
  return position + (skip < rest ? skip : rest);
}

const char* EvaluateAt(const Level& level, const char* from, Value* result, int mode) {
  return EvaluateExpression(from, level.frame.context.pTextEnd, level.run, result,
                            level.frame.vblock, mode);
}

// A statement that begins with a function's name: called as in an expression, its result
// dropped. Without a "(" after the name, the character in its place is taken for it.
static void ExecuteFunctionStatement(Level& level, const char* s, const char* afterWord,
                                     const char* word, const OperatorEntry& function) {
  const char* end = level.frame.context.pTextEnd;
  const char* p = SkipBlanks(afterWord, end);
  if (p >= end || *p != '(')
    ReportMessage(MSG_ERROR, 276, "%s", "( expected after function name", level.run.where);
  // The call goes ahead even after the missing parenthesis was reported.
  p = CallFunctionStatement(level.run, level.frame.vblock, function, word, s, p, end);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
}

constexpr int MAX_TARGETS = 16;

// name, name, ... = expression (the equals sign optional).
static void ExecuteAssignment(Level& level, const char* s) {
  const char* end = level.frame.context.pTextEnd;
  char targets[MAX_TARGETS][NAME_SIZE];
  int count = 0;
  VBlock* vblock = level.frame.vblock;
  const char* p = ParseVariableName(s, end, targets[0], level.run, vblock);
  if (targets[0][0] != '\0') {
    count = 1;
    // The limit on count keeps targets[count] inside the array.
    while (p < end && *p == ',' && count < MAX_TARGETS) {
      const char* next = ParseVariableName(p + 1, end, targets[count], level.run, vblock);
      // The comma is consumed even when no name follows, so in "a,= 5" the scan goes on at the
      // equals sign and a still receives 5.
      p += 1;
      if (targets[count][0] == '\0') break;
      p = next;
      ++count;
    }
  }
  while (p < end && (IsBlank(*p) || *p == '=')) ++p;
  Value result;
  // Evaluated once, before any target is stored: with a at 1, "a, b = a + 1" sets both to 2. With
  // no target the expression is still evaluated and its result dropped.
  p = EvaluateAt(level, p, &result, EVAL_PLAIN);
  for (int k = 0; k < count; ++k)
    AddVBlockEntry(nullptr, targets[k], result, level.frame.vblock, level.run.where);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
}

void ExecuteWord(Level& level, const char* s) {
  char word[NAME_SIZE];
  int n = 0;
  while (n < WORD_LIMIT && IsNameChar(s[n])) {
    word[n] = s[n];
    ++n;
  }
  word[n] = '\0';
  OperatorEntry function;
  if (level.run.functionIndex.Lookup(word, &function)) {
    ExecuteFunctionStatement(level, s, s + n, word, function);
  } else {
    ExecuteAssignment(level, s);
  }
}
