// CALL: finding a subroutine definition (in the page, else in the registry key
// "Subroutines"), passing arguments by value or by reference, running the body on a
// variable block of its own, and copying the reference parameters back.
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/settings.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "script/evaluator.h"
#include "script/nesting.h"
#include "script/run_resources.h"
#include "script/script_run.h"
#include "script/statement.h"
#include "script/subroutine.h"
#include "script/vblock.h"

namespace {

constexpr int MAX_ARGUMENTS = 64;      // bounds the argument loop whatever the text


// Text of 9000 characters gives n = 8192: the line feed goes to index 8192, the NUL to 8193, the
// array's last place, and bodyLength is 8193. Empty text still gives a body of one line feed.
void SetBody(Definition* def, std::string_view text) {
  const size_t n = text.size() < size_t(BODY_LIMIT) ? text.size() : size_t(BODY_LIMIT);
  std::memcpy(def->body.data(), text.data(), n);
  def->body[n] = '\n';
  def->body[n + 1] = '\0';
  def->bodyLength = n + 1;
}

}  // namespace

std::string_view ReadSubroutineHeader(const char* q, const ExecContext& c) {
  const char* end = c.pTextEnd;
  const char* p = q;
  p = SkipBlanks(p, end);
  const char* start = p;
  while (p < end && IsNameChar(*p)) ++p;
  if (p >= end) return std::string_view(start, size_t(p - start));
  if (*p != '(') return std::string_view(start, size_t(p + 1 - start));
  int depth = 0;
  char quote = 0;
  for (; p < end; ++p) {
    const char ch = *p;
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')' && --depth == 0) {
      ++p;
      break;
    }
  }
  return std::string_view(start, size_t(p - start));
}

const char* NextDefinitionBlock(const char* from, const ExecContext& c, bool first) {
  if (first) return FindMatchingCommand(from, c.pTextEnd, c, "SUBROUTINE", "RETURN", "SUBROUTINE");
  // With \x01 as both open and close, keyword blocks leave the depth at 0, so the RETURN blocks of
  // the bodies in between hide no later definition.
  return FindMatchingCommand(from, c.pTextEnd, c, "SUBROUTINE", "\x01", "\x01");
}

// A prefix is enough: the header Total(a, b) serves CALL TOTAL and also CALL Tot. Callers take the
// first header that serves, so the order of definitions decides between names that begin alike.
bool HeaderServesCall(std::string_view header, std::string_view called) {
  return AsciiStartsWithNoCase(header, called);
}

namespace {

// Definitions in the page (c: the page's text, wherever the CALL stands). Returns 1 when found, 0 when the page has definitions but none
// matches, -1 when the page has none at all.
int FindInPage(const char* called, const ExecContext& c, Definition* def,
               std::string_view* header) {
  const char* block = NextDefinitionBlock(c.pTextStart, c, true);
  if (!block) return -1;
  const size_t calledLength = std::strlen(called);
  while (block) {
    const char* q = block + c.iCmdStartLen;
    const std::string_view h = ReadSubroutineHeader(q + 10, c);
    if (HeaderServesCall(h, std::string_view(called, calledLength))) {
      *header = h;
      CopyText(def->header, h);
      const char* body = SkipPastCommandEnd(q, c, "");
      SetBody(def, std::string_view(body, size_t(c.pTextEnd - body)));
      def->pPageBody = body;
      return 1;
    }
    block = NextDefinitionBlock(q, c, false);
  }
  return 0;
}

// A registry value whose name begins with the called name: a file path (REG_SZ,
// REG_EXPAND_SZ) whose contents are the body, or the body's lines (REG_MULTI_SZ).
bool FindInRegistry(const char* called, Definition* def) {
  RegistryKey key = g_Settings.hSubroutinesKey;
  if (!key) return false;
  char name[256];
  char data[BODY_LIMIT];
  for (uint32_t index = 0;; ++index) {
    // The sizes are passed by address, so they are set to the full buffers again for each value.
    uint32_t nameSize = sizeof name, dataSize = sizeof data, type = 0;
    if (!RegistryEnumValue(key, index, name, &nameSize, &type, data, &dataSize)) return false;
    name[sizeof name - 1] = '\0';
    if (!HeaderServesCall(name, called)) continue;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      char path[BODY_LIMIT];
      // Registry text need not end in a NUL, so its length is bounded by dataSize.
      CopyText(path, sizeof path, std::string_view(data, strnlen(data, dataSize)));
      File file = File::Open(path, File::Mode::ReadExisting);
      uint64_t size = 0;
      if (!file.IsOpen() || !file.GetSize(&size)) continue;
      const size_t n = size < uint64_t(BODY_LIMIT) ? size_t(size) : size_t(BODY_LIMIT);
      if (n > 0 && !file.ReadExact(data, n)) continue;
      // The file's text ends at its first NUL byte, and an empty file gives a body of one line
      // feed.
      SetBody(def, std::string_view(data, strnlen(data, n)));
    } else if (type == REG_MULTI_SZ) {
      char lines[BODY_LIMIT + 1];
      lines[0] = '\0';
      size_t length = 0;
      // The strings "a" and "bc" become "a\nbc\n"; the second round leaves i at 5, on the NUL that
      // closes the list. An empty string therefore ends the list.
      for (size_t i = 0; i < dataSize && data[i] != '\0';) {
        const size_t len = strnlen(data + i, dataSize - i);
        length += AppendText(lines + length, sizeof lines - length, std::string_view(data + i, len));
        length += AppendText(lines + length, sizeof lines - length, "\n");
        i += len + 1;
      }
      if (length > 0 && lines[length - 1] == '\n') --length;  // SetBody adds the last one
      SetBody(def, std::string_view(lines, length));
    } else {
      continue;
    }
    // The value's name is the whole header, so it must carry the parameter list as well, as in
    // Total(a, b).
    CopyText(def->header, name);
    return true;
  }
}

}  // namespace

bool ReadSubroutineParameters(std::string_view header, char (*names)[NAME_SIZE], int* count) {
  *count = 0;
  const size_t open = header.find('(');
  if (open == std::string_view::npos) return false;
  size_t i = open + 1;
  while (i < header.size() && header[i] != ')') {
    while (i < header.size() && IsBlank(header[i])) ++i;
    if (i >= header.size()) break;
    if (header[i] == ')') break;
    if (!IsAsciiLetter(header[i]) && header[i] != '_') return false;
    int n = 0;
    char* name = names[*count < MAX_PARAMETERS ? *count : 0];
    while (i < header.size() && IsNameChar(header[i])) {
      if (n < NAME_SIZE - 1) name[n++] = header[i];
      ++i;
    }
    name[n] = '\0';
    if (*count < MAX_PARAMETERS) ++*count;
    if (*count == MAX_PARAMETERS) break;  // the rest of the list is ignored
    while (i < header.size() && IsBlank(header[i])) ++i;
    if (i < header.size() && header[i] == ',') ++i;
  }
  return true;
}

namespace {

// Evaluates the CALL's arguments (after its "(") with the caller's variables into the
// parameters. Returns false for an invalid call; *stop is where the arguments ended.
bool PassArguments(Level& level, const char* p, char (*names)[NAME_SIZE], int count,
                   VBlock* sub, const ReportContext& subWhere, const char** stop) {
  const char* end = level.frame.context.pTextEnd;
  bool valid = true;
  Value argument;
  for (int k = 1; k <= MAX_ARGUMENTS; ++k) {
    p = SkipBlanks(p, end);
    if (p >= end || *p == ')') break;
    p = EvaluateAt(level, p, &argument, EVAL_ARGUMENT);
    if (k > count || argument.iType == VT_NONE) {
      valid = false;
      break;
    }
    if (argument.iType == VT_POINTER) {
      const VariableEntry* target = ResolvePointer(argument, level.run.resources);
      if (!target) {
        valid = false;
        break;
      }
      AddVBlockEntry(argument.cValue.data(), names[k - 1], target->vValue, sub, subWhere);
    } else {
      AddVBlockEntry(nullptr, names[k - 1], argument, sub, subWhere);
    }
    p = SkipBlanks(p, end);
    if (p < end && *p == ',') ++p;
  }
  *stop = p;
  return valid;
}

// Stores each reference parameter's final value into the caller's variable it names.
void CopyBack(const VBlock& sub, VBlock* caller, const ReportContext& subWhere) {
  for (int s = 0; s <= sub.iLast && s < VBLOCK_SLOTS; ++s) {
    const VariableEntry* e = sub.entries[s];
    if (e && !IsBorrowed(sub, s) && e->cOrigin[0] != '\0')
      AddVBlockEntry(nullptr, e->cOrigin.data(), e->vValue, caller, subWhere);
  }
}

void RunSubroutine(Level& level, const char* called, const char* args, const Definition& def,
                   std::string_view header) {
  ReportContext subWhere = level.run.where;
  subWhere.pPage = def.header.data();

  char names[MAX_PARAMETERS][NAME_SIZE];
  int count = 0;
  if (!ReadSubroutineParameters(header, names, &count)) {
    ReportMessage(MSG_ERROR, 293,
                  "CALL failed - Subroutine '%s' defined with invalid or missing variables",
                  called, level.run.where);
    level.pos = SkipPastCommandEnd(args, level.frame.context, "");
    return;
  }
  VBlock sub;
  sub.pool = &level.run.entries;
  // The subroutine's block starts with the caller's predefined variables: those with an
  // origin, and the ones a subroutine caller itself inherited. They are borrowed, not
  // copied, when pointers can find the block (a write through a pointer gives the
  // borrowers their copies first).
  const bool findable = AttachVBlock(&level.run.resources, &sub);
  InheritPredefined(*level.frame.vblock, &sub, findable && ScriptCacheEnabled(), subWhere);
  const char* stop = args;
  const bool valid = PassArguments(level, args, names, count, &sub, subWhere, &stop);
  level.pos = SkipPastCommandEnd(stop, level.frame.context, "");
  if (!valid) {
    ReportMessage(MSG_ERROR, 294,
                  "CALL failed - Subroutine '%s' called with invalid or missing parameters",
                  called, level.run.where);
  } else {
    // The body is a text of its own: its run ends at the end of the copy (definitions are
    // still found in the page's text, the run's).
    ExecContext bodyContext = level.frame.context;
    bodyContext.pTextStart = def.body.data();
    bodyContext.pTextEnd = def.body.data() + def.bodyLength;
    const ScriptFrame body{bodyContext, &sub, 0};
    {
      MessageScope messages(level.run, subWhere);
      // Places inside the body are the page's where the body is the page's, else the
      // CALL's (a registry subroutine's text is no part of the page).
      const RunPosition caller = level.run.position;
      level.run.position = RunPosition{nullptr, bodyContext.pTextStart, def.pPageBody,
                                       def.pPageBody ? nullptr : PagePositionOf(caller)};
      RunLevelOf(level.run, body, bodyContext.pTextStart, bodyContext.pTextEnd);
      level.run.position = caller;
    }
    CopyBack(sub, level.frame.vblock, subWhere);
  }
  DetachVBlock(&level.run.resources, &sub);
  ReleaseVBlock(&sub);
}

}  // namespace

const KnownDefinition* DefinitionMemo::Find(const char* called, const ExecContext& page) const {
  if (page.pTextStart != textStart_ || page.pTextEnd != textEnd_) return nullptr;
  for (int k = 0; k < count_; ++k)
    if (std::strcmp(known_[size_t(k)].called.data(), called) == 0) return &known_[size_t(k)];
  return nullptr;
}

const Definition* DefinitionMemo::Keep(const char* called, const ExecContext& page,
                                       const Definition& def, std::string_view header) {
  if (page.pTextStart != textStart_ || page.pTextEnd != textEnd_) {
    Clear();
    textStart_ = page.pTextStart;
    textEnd_ = page.pTextEnd;
  }
  if (count_ >= CAPACITY || std::strlen(called) >= NAME_SIZE) return nullptr;
  auto copy = std::unique_ptr<Definition>(new (std::nothrow) Definition);
  if (!copy) return nullptr;
  copy->header = def.header;
  std::memcpy(copy->body.data(), def.body.data(), def.bodyLength + 1);
  copy->bodyLength = def.bodyLength;
  copy->pPageBody = def.pPageBody;
  KnownDefinition& known = known_[size_t(count_++)];
  CopyText(known.called, called);
  known.header = header;
  known.definition = std::move(copy);
  return known.definition.get();
}

void DefinitionMemo::Clear() {
  for (int k = 0; k < count_; ++k) known_[size_t(k)].definition.reset();
  count_ = 0;
  textStart_ = textEnd_ = nullptr;
}

bool ReadCalledName(const char* afterKeyword, const ExecContext& c, const char** name,
                    const char** parenthesis) {
  const char* p = afterKeyword;
  p = SkipBlanks(p, c.pTextEnd);
  // A "(" further away makes a name too long: the search reads no further, so that a text
  // of CALL blocks without one is not read to its end from each of them.
  const size_t rest = size_t(c.pTextEnd - p);
  const size_t reach = rest < size_t(NAME_SIZE) ? rest : size_t(NAME_SIZE);
  const char* paren = static_cast<const char*>(std::memchr(p, '(', reach));
  *name = p;
  *parenthesis = paren;
  return paren != nullptr;
}

// Loads the body too, so a value whose file cannot be read is not reported as found.
bool FindRegistrySubroutine(const char* called, char* header, size_t cap) {
  Definition def;
  if (!FindInRegistry(called, &def)) return false;
  CopyText(header, cap, ViewOf(def.header));
  return true;
}

void ExecuteCall(Level& level, const char* s) {
  const ExecContext& c = level.frame.context;
  const char* p = nullptr;
  const char* paren = nullptr;
  if (!ReadCalledName(s + 4, c, &p, &paren)) {
    ReportMessage(MSG_ERROR, 291, "%s", "CALL failed - Subroutine name invalid or too long",
                  level.run.where);
    level.pos = SkipPastCommandEnd(p, c, "");
    return;
  }
  char called[NAME_SIZE];
  CopyText(called, std::string_view(p, size_t(paren - p)));

  CallGuard guard(level.run.depth.call);
  if (!guard.Entered()) {
    ReportMessage(MSG_ERROR, 265, "Subroutine calls nested too deeply to call '%s'", called,
                  level.run.where);
    level.pos = SkipPastCommandEnd(paren, c, "");
    return;
  }
  if (const KnownDefinition* known = level.run.definitions.Find(called, level.run.context)) {
    RunSubroutine(level, called, paren + 1, *known->definition, known->header);
    return;
  }
  Definition def;
  std::string_view header;
  const int inPage = FindInPage(called, level.run.context, &def, &header);
  if (inPage < 0 && FindInRegistry(called, &def)) {
    header = ViewOf(def.header);
  } else if (inPage <= 0) {
    ReportMessage(MSG_ERROR, 292, "CALL failed - Subroutine '%s' not defined", called,
                  level.run.where);
    level.pos = SkipPastCommandEnd(paren, c, "");
    return;
  }
  // A definition of the page stays what it is for the rest of the run: kept, the next
  // CALL of the same name runs it without searching the page again.
  const Definition* kept = inPage > 0 && ScriptCacheEnabled()
                               ? level.run.definitions.Keep(called, level.run.context, def, header)
                               : nullptr;
  RunSubroutine(level, called, paren + 1, kept ? *kept : def, header);
}
