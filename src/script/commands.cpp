// The keyword commands other than the control structures and CALL: WRITE, FILE, LOG,
// EVENT, RETURN and EXIT, SETHEADER, ADDHEADER and HEADER.
#include <cstdlib>
#include <cstring>

#include "expander/access_log.h"
#include "expander/header_list.h"
#include "platform/files.h"
#include "platform/text.h"
#include "script/evaluator.h"
#include "script/statement.h"
#include "script/vblock.h"

namespace {

constexpr int WRITE_TEXT_SIZE = 8192;  // 8191 characters and the NUL; longer text is cut

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Takes a whole run of commas, so "a,,b" separates two parameters just as "a,b" does.
const char* SkipCommas(const Level& level, const char* p) {
  while (p < level.context.pTextEnd && *p == ',') ++p;
  return p;
}

// A real as "%g" writes it, with the exponent in three digits (1e+006).
size_t FormatReal(double d, char* out, size_t cap) {
  char text[64];
  FormatText(text, sizeof text, "%g", d);
  char* e = std::strchr(text, 'e');
  // Only a two-digit exponent is widened: in "1e+06" the "06" and its NUL move one place right and
  // a '0' fills the gap, giving "1e+006". An exponent that already has three digits stays as it
  // is.
  if (e && (e[1] == '+' || e[1] == '-') && std::strlen(e + 2) == 2) {
    std::memmove(e + 3, e + 2, 3);  // two digits and the NUL
    e[2] = '0';
  }
  return CopyText(out, cap, text);
}

// The text of a Value as WRITE shows it; nothing for a Value of another type.
void AppendValueText(const Value& v, char* buffer, size_t* length) {
  char number[64];
  std::string_view text;
  switch (v.iType) {
    case VT_INT:
      text = std::string_view(number, FormatText(number, sizeof number, "%i", v.iValue));
      break;
    case VT_REAL: text = std::string_view(number, FormatReal(v.dValue, number, sizeof number)); break;
    case VT_STRING: text = ViewOf(v.cValue); break;
    default: return;
  }
  *length += AppendText(buffer + *length, WRITE_TEXT_SIZE - *length, text);
}

// An HTTP field name: one or more token characters (RFC 9110 tchar), with the one ':'
// that ends it allowed. Anything else (a blank, a colon inside, a control character)
// could make the header line read as another header, or as no header at all.
bool IsHeaderFieldName(std::string_view name) {
  // One colon comes off, no more: "X-A:" passes, "X-A::" fails on the colon left over, and ":"
  // alone fails as empty.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (name.empty()) return false;
  for (char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // NUL needs its own test, because strchr also finds the terminator of the list and would
    // accept it.
    if (!alnum && (c == '\0' || std::strchr("!#$%&'*+-.^_`|~", c) == nullptr)) return false;
  }
  return true;
}

}  // namespace

// Gathers the text of all its comma-separated values in one buffer, so that a command adds at most
// one output entry. The loop goes on only while an evaluation stops at a comma.
void ExecuteWrite(Level& level, const char* s) {
  const char* end = level.context.pTextEnd;
  char buffer[WRITE_TEXT_SIZE];
  buffer[0] = '\0';
  size_t length = 0;
  const char* p = s + 5;
  if (p < end && *p == ',') ++p;
  Value v;
  for (;;) {
    p = EvaluateAt(level, p, &v, EVAL_PLAIN);
    AppendValueText(v, buffer, &length);
    if (p >= end || *p != ',') break;
    ++p;
  }
  // The end pointer is inclusive, so an empty text must not get here: length - 1 would wrap
  // around.
  if (length > 0)
    *level.runFlag = AddMBlockEntry(buffer, buffer + length - 1, level.mblock, level.where);
  level.pos = SkipPastCommandEnd(p, level.context, "");
}

void ExecuteFile(Level& level, const char* s) {
  Value path;
  const char* stop = EvaluateAt(level, s + 4, &path, EVAL_PLAIN);
  // The position moves on before anything can fail, so every early return below leaves the script
  // after this command.
  level.pos = SkipPastCommandEnd(stop, level.context, "");
  if (!CheckValueType(path, VT_STRING, "FILE command param must be string", level.where))
    return;
  File file = File::Open(path.cValue.data(), File::Mode::ReadExisting);
  uint64_t size = 0;
  if (!file.IsOpen() || !file.GetSize(&size)) {
    ReportMessage(MSG_ERROR, 253, "Failed opening '%s' in FILE command", path.cValue.data(),
                  level.where);
    return;
  }
  // The stored size is size + 1 in 32 bits; a size of 0xFFFFFFFF would wrap to 0 there.
  if (size >= 0xFFFFFFFFull) return;  // 4 GiB or more: skipped
  MBlock* m = level.mblock;
  // A piece is stored at ++iCount, so the count is also the index of the newest piece, and the
  // highest index let through is MBLOCK_PIECES.
  if (m->iCount >= MBLOCK_PIECES) {
    ReportMessage(MSG_ERROR, 256, "Out of Memory block space in AddMBlockEntry", nullptr,
                  level.where);
    return;
  }
  // Only what the page's output can still take is read.
  const bool cut = size > MBlockRoom(*m);
  if (cut) size = MBlockRoom(*m);
  // The extra zeroed byte ends the piece with a NUL and keeps the allocation non-empty for an
  // empty file.
  char* piece = static_cast<char*>(std::calloc(size_t(size) + 1, 1));
  if (!piece) {
    char count[24];
    FormatText(count, sizeof count, "%llu", static_cast<unsigned long long>(size));
    ReportMessage(MSG_ERROR, 254, "GlobalAlloc(GPTR,%s) failed in FILE command", count,
                  level.where);
    return;
  }
  if (size > 0 && !file.ReadExact(piece, size_t(size))) {
    // The block does not hold the piece yet, so it has to be freed here.
    std::free(piece);
    ReportMessage(MSG_ERROR, 253, "Failed opening '%s' in FILE command", path.cValue.data(),
                  level.where);
    return;
  }
  const int k = ++m->iCount;
  // From here the block holds the allocation. Its size counts the NUL while iBytes does not: a
  // 10-byte file stores 11 and adds 10.
  m->blocks[k] = piece;
  m->sizes[k] = uint32_t(size + 1);
  m->iBytes += size;
  // The part that fitted stays in the output; the run stops after it.
  if (cut) {
    ReportPageOutputCut(level.where);
    *level.runFlag = 0;
  }
}

void ExecuteLog(Level& level, const char* s) {
  Value name, value;
  const char* p = EvaluateAt(level, s + 3, &name, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.context, "");
  if (!CheckValueType(name, VT_STRING, "LOG param #1 must be string", level.where)) return;
  // Reading resumes at p, where the first evaluation stopped, since level.pos has already been
  // moved past the whole command.
  p = EvaluateAt(level, SkipCommas(level, p), &value, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.context, "");
  if (!CheckValueType(value, VT_STRING, "LOG param #2 must be string", level.where)) return;
  // A level without a log gets the same warning as a failed append, and the script goes on in both
  // cases.
  if (!level.log || !AppendLogLine(level.log, name.cValue.data(), value.cValue.data()))
    ReportMessage(MSG_WARNING, 159, "LOG command failed - logging disabled for '%s'",
                  level.where.pPage, level.where);
}

// Each parameter is evaluated only once the one before it has the right type, so a wrong kind
// leaves the id and text unevaluated.
void ExecuteEvent(Level& level, const char* s) {
  Value kind, id, text;
  const char* p = EvaluateAt(level, s + 5, &kind, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.context, "");
  if (!CheckValueType(kind, VT_INT, "EVENT param #1 must be integer", level.where)) return;
  p = EvaluateAt(level, SkipCommas(level, p), &id, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.context, "");
  if (!CheckValueType(id, VT_INT, "EVENT param #2 must be integer", level.where)) return;
  p = EvaluateAt(level, SkipCommas(level, p), &text, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.context, "");
  if (!CheckValueType(text, VT_STRING, "EVENT param #3 must be string", level.where)) return;
  static constexpr uint32_t kinds[3] = {MSG_INFORMATION, MSG_WARNING, MSG_ERROR};
  // The unsigned remainder keeps the index within 0 to 2 for any integer: 4 gives 1, a warning,
  // and -1 becomes 4294967295, which gives 0, information. The script's text goes through "%s" so
  // that a percent sign in it is not read as a format.
  ReportMessage(kinds[uint32_t(kind.iValue) % 3], id.iValue, "%s", text.cValue.data(),
                level.where);
}

void ExecuteReturn(Level& level, const char* s, int keywordLength) {
  const ExecContext& c = level.context;
  const char* p = s + keywordLength;
  while (p < c.pTextEnd && IsBlank(*p)) ++p;
  const size_t rest = size_t(c.pTextEnd - p);
  const size_t n = size_t(c.iCmdEndLen);
  // The length is compared first so that memcmp stays inside the text. With an empty command end
  // the test always holds, and no message is evaluated.
  if (!(rest >= n && std::memcmp(p, c.cCmdEnd.data(), n) == 0)) {
    Value message;
    p = EvaluateAt(level, p, &message, EVAL_PLAIN);
    // A message of another type is evaluated but dropped without a report.
    if (message.iType == VT_STRING)
      ReportMessage(MSG_WARNING, 153, "%s", message.cValue.data(), level.where);
  }
  // At the top level the run flag is cleared, which ends the run; in a nested level only that
  // level's own loop flag is, so the code that entered it can continue.
  level.pos = SkipPastCommandEnd(p, c, "");
  if (level.topLevel) {
    *level.runFlag = 0;
  } else {
    level.go = false;
  }
}

void ExecuteHeader(Level& level, const char* s, int keywordLength, bool add) {
  Value name, value;
  const char* p = EvaluateAt(level, s + keywordLength, &name, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.context, "");
  if (!CheckValueType(name, VT_STRING, "HEADER name (param #1) must be string", level.where))
    return;
  // An empty name ends the command quietly before the value is evaluated, so function calls in the
  // value do not run either.
  if (name.cValue[0] == '\0') return;
  p = EvaluateAt(level, SkipCommas(level, p), &value, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.context, "");
  if (!CheckValueType(value, VT_STRING, "HEADER value (param #2) must be string", level.where))
    return;
  if (value.cValue[0] == '\0') return;
  // A bad name, a missing header list and a full one all end in the same error, and nothing is
  // added.
  if (!IsHeaderFieldName(ViewOf(name.cValue)) || !level.headers ||
      level.headers->iCount >= MAX_HEADERS) {
    ReportMessage(MSG_ERROR, 287, "HEADER command failed -  cannot add '%s'", name.cValue.data(),
                  level.where);
    return;
  }
  // The stored name ends with ':'; a long name is cut so that the colon still fits.
  char stored[64];
  // One byte is held back for the colon: a 70-character name is cut to 62, the colon goes to index
  // 62 and the NUL to 63, the last byte.
  size_t n = CopyText(stored, sizeof stored - 1, ViewOf(name.cValue));
  if (n == 0 || stored[n - 1] != ':') {
    stored[n++] = ':';
    stored[n] = '\0';
  }
  AppendHeader(level.headers, stored, ViewOf(value.cValue), add);
}
