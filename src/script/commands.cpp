// The keyword commands other than the control structures and CALL: WRITE, FILE, LOG,
// EVENT, RETURN and EXIT, SETHEADER, ADDHEADER and HEADER.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/side_paths.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "script/evaluator.h"
#include "script/statement.h"
#include "script/vblock.h"

namespace {

constexpr int WRITE_TEXT_SIZE = 8192;  // 8191 characters and the NUL; longer text is cut

const char* SkipCommas(const Level& level, const char* p) {
  while (p < level.frame.context.pTextEnd && *p == ',') ++p;
  return p;
}

// The file that FILE's path names: a relative path is taken from the folder of the page
// being expanded (the page's own, not that of a file it included), as a link in the page
// would be; an absolute path as it stands. A path too long for out is cut, and then fails
// to open with the cut path in the message.
const char* IncludedFilePath(const char* path, const char* pagePath, char* out, size_t cap) {
  const std::string_view page(pagePath ? pagePath : "");
  const size_t separator = LastPathSeparator(page);
  if (*path == '\0' || IsAbsolutePath(path) || separator == std::string_view::npos) return path;
  FormatText(out, cap, "%.*s%s", int(separator + 1), page.data(), path);
  return out;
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
    case VT_INT: {  // as "%i" writes it
      const std::to_chars_result r = std::to_chars(number, number + sizeof number, v.iValue);
      text = std::string_view(number, size_t(r.ptr - number));
      break;
    }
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
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsAsciiAlnum(c) && (c == '\0' || std::strchr("!#$%&'*+-.^_`|~", c) == nullptr)) return false;
  }
  return true;
}

}  // namespace

void ExecuteWrite(Level& level, const char* s) {
  const char* end = level.frame.context.pTextEnd;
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
  if (length > 0)
    level.run.runFlag = AddMBlockEntry(buffer, buffer + length - 1, &level.run.mblock, level.run.where);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
}

void ExecuteFile(Level& level, const char* s) {
  Value path;
  const char* stop = EvaluateAt(level, s + 4, &path, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(stop, level.frame.context, "");
  if (!CheckValueType(path, VT_STRING, "FILE command param must be string", level.run.where))
    return;
  char joined[VALUE_TEXT_SIZE + PATH_SIZE];
  const char* name = IncludedFilePath(path.cValue.data(), level.run.page.pPath, joined,
                                      sizeof joined);
  ReportIncludedFile(level.run.where, name);  // a host may watch it, there or not
  File file = File::Open(name, File::Mode::ReadExisting);
  uint64_t size = 0;
  if (!file.IsOpen() || !file.GetSize(&size)) {
    ReportMessage(MSG_ERROR, 253, "Failed opening '%s' in FILE command", name, level.run.where);
    return;
  }
  if (size >= 0xFFFFFFFFull) return;  // 4 GiB or more: skipped
  MBlock* m = &level.run.mblock;
  if (!MBlockHasPlace(*m, level.run.where)) return;
  // Only what the page's output can still take is read.
  bool cut = false;
  size = MBlockTake(*m, size, &cut);
  char* piece = static_cast<char*>(std::calloc(size_t(size) + 1, 1));
  if (!piece) {
    char count[24];
    FormatText(count, sizeof count, "%llu", static_cast<unsigned long long>(size));
    ReportMessage(MSG_ERROR, 254, "GlobalAlloc(GPTR,%s) failed in FILE command", count,
                  level.run.where);
    return;
  }
  if (size > 0 && !file.ReadExact(piece, size_t(size))) {
    std::free(piece);
    ReportMessage(MSG_ERROR, 253, "Failed opening '%s' in FILE command", name, level.run.where);
    return;
  }
  AddMBlockPiece(m, piece, size_t(size));
  if (cut) {
    ReportPageOutputCut(level.run.where);
    level.run.runFlag = 0;
  }
}

void ExecuteLog(Level& level, const char* s) {
  Value name, value;
  const char* p = EvaluateAt(level, s + 3, &name, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
  if (!CheckValueType(name, VT_STRING, "LOG param #1 must be string", level.run.where)) return;
  p = EvaluateAt(level, SkipCommas(level, p), &value, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
  if (!CheckValueType(value, VT_STRING, "LOG param #2 must be string", level.run.where)) return;
  PageServices* page = level.run.services;
  if (!page || !page->AppendLogLine(name.cValue.data(), value.cValue.data()))
    ReportMessage(MSG_WARNING, 159, "LOG command failed - logging disabled for '%s'",
                  level.run.where.pPage, level.run.where);
}

void ExecuteEvent(Level& level, const char* s) {
  Value kind, id, text;
  const char* p = EvaluateAt(level, s + 5, &kind, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
  if (!CheckValueType(kind, VT_INT, "EVENT param #1 must be integer", level.run.where)) return;
  p = EvaluateAt(level, SkipCommas(level, p), &id, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
  if (!CheckValueType(id, VT_INT, "EVENT param #2 must be integer", level.run.where)) return;
  p = EvaluateAt(level, SkipCommas(level, p), &text, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
  if (!CheckValueType(text, VT_STRING, "EVENT param #3 must be string", level.run.where)) return;
  static constexpr uint32_t kinds[3] = {MSG_INFORMATION, MSG_WARNING, MSG_ERROR};
  ReportMessage(kinds[uint32_t(kind.iValue) % 3], id.iValue, "%s", text.cValue.data(),
                level.run.where);
}

void ExecuteReturn(Level& level, const char* s, int keywordLength) {
  const ExecContext& c = level.frame.context;
  const char* p = s + keywordLength;
  p = SkipBlanks(p, c.pTextEnd);
  const size_t rest = size_t(c.pTextEnd - p);
  const size_t n = size_t(c.iCmdEndLen);
  if (!(rest >= n && std::memcmp(p, c.cCmdEnd.data(), n) == 0)) {
    Value message;
    p = EvaluateAt(level, p, &message, EVAL_PLAIN);
    if (message.iType == VT_STRING)
      ReportMessage(MSG_WARNING, 153, "%s", message.cValue.data(), level.run.where);
  }
  level.pos = SkipPastCommandEnd(p, c, "");
  EndLevelOrRun(level, RunStop::Exit);
}

void ExecuteHeader(Level& level, const char* s, int keywordLength, bool add) {
  Value name, value;
  const char* p = EvaluateAt(level, s + keywordLength, &name, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
  if (!CheckValueType(name, VT_STRING, "HEADER name (param #1) must be string", level.run.where))
    return;
  if (name.cValue[0] == '\0') return;
  p = EvaluateAt(level, SkipCommas(level, p), &value, EVAL_PLAIN);
  level.pos = SkipPastCommandEnd(p, level.frame.context, "");
  if (!CheckValueType(value, VT_STRING, "HEADER value (param #2) must be string", level.run.where))
    return;
  if (value.cValue[0] == '\0') return;
  // The stored name ends with ':'; a long name is cut so that the colon still fits.
  char stored[64];
  size_t n = CopyText(stored, sizeof stored - 1, ViewOf(name.cValue));
  if (n == 0 || stored[n - 1] != ':') {
    stored[n++] = ':';
    stored[n] = '\0';
  }
  PageServices* page = level.run.services;
  if (!IsHeaderFieldName(ViewOf(name.cValue)) || !page ||
      !page->AddHeader(stored, ViewOf(value.cValue), add))
    ReportMessage(MSG_ERROR, 287, "HEADER command failed -  cannot add '%s'", name.cValue.data(),
                  level.run.where);
}
