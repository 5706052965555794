// The string functions STRLEN, SUBSTR, STRUPR, LTRIM, RTRIM, STRPOS, STRCPY, STRSPLIT and
// the formatter STR.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "builtins/builtins.h"
#include "platform/text.h"
#include "script/vblock.h"

namespace {

constexpr size_t MAX_TEXT = VALUE_TEXT_SIZE - 1;

bool IsTrimBlank(char c) { return c >= 1 && c <= 32; }

}  // namespace

QUIVEX_BUILTIN(STRLEN) {
  (void)argc;
  Value& s = stack->Top();
  if (!CheckValueType(s, VT_STRING, "STRLEN() arg must be string", where)) return 0;
  SetIntValue(&s, int32_t(strnlen(s.cValue.data(), MAX_TEXT)));
  return 1;
}

QUIVEX_BUILTIN(SUBSTR) {
  Value& s = stack->Arg(argc, 1);
  const Value& start = stack->Arg(argc, 2);
  const Value& count = stack->Arg(argc, 3);
  if (!CheckValueType(s, VT_STRING, "SUBSTR() arg 1 must be string", where)) return 0;
  if (!CheckValueType(start, VT_INT, "SUBSTR() arg 2 must be integer", where)) return 0;
  if (!CheckValueType(count, VT_INT, "SUBSTR() arg 3 must be integer", where)) return 0;
  const std::string_view text = ViewOf(s.cValue);
  char result[VALUE_TEXT_SIZE] = {};
  // A start outside the text (negative included) gives the empty string; a negative count
  // never runs down and takes the rest.
  if (start.iValue >= 0 && size_t(start.iValue) < text.size()) {
    const std::string_view rest = text.substr(size_t(start.iValue));
    const size_t n = count.iValue < 0 ? rest.size()
                                      : std::min(rest.size(), size_t(count.iValue));
    std::memcpy(result, rest.data(), n);
  }
  SetStringValue(&s, result);
  return PopValues(stack, argc - 1, VT_STRING, where);
}

QUIVEX_BUILTIN(STRUPR) {
  (void)argc;
  Value& s = stack->Top();
  if (!CheckValueType(s, VT_STRING, "STRUPR() arg must be string", where)) return 0;
  AsciiUpperInPlace(s.cValue.data());
  return 1;
}

QUIVEX_BUILTIN(LTRIM) {
  (void)argc;
  Value& s = stack->Top();
  if (!CheckValueType(s, VT_STRING, "LTRIM() arg must be string", where)) return 0;
  char* text = s.cValue.data();
  size_t skip = 0;
  while (IsTrimBlank(text[skip])) ++skip;
  if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return 1;
}

QUIVEX_BUILTIN(RTRIM) {
  (void)argc;
  Value& s = stack->Top();
  if (!CheckValueType(s, VT_STRING, "RTRIM() arg must be string", where)) return 0;
  char* text = s.cValue.data();
  size_t n = std::strlen(text);
  while (n > 0 && IsTrimBlank(text[n - 1])) text[--n] = '\0';
  return 1;
}

QUIVEX_BUILTIN(STRPOS) {
  Value& s = stack->Arg(argc, 1);
  const Value& sub = stack->Arg(argc, 2);
  const Value& start = stack->Arg(argc, 3);
  if (!CheckValueType(s, VT_STRING, "STRPOS() arg 1 must be string", where)) return 0;
  if (!CheckValueType(sub, VT_STRING, "STRPOS() arg 2 must be string", where)) return 0;
  if (!CheckValueType(start, VT_INT, "STRPOS() arg 3 must be integer", where)) return 0;
  const std::string_view text = ViewOf(s.cValue);
  const std::string_view needle = ViewOf(sub.cValue);
  int32_t position = -1;
  if (uint32_t(start.iValue) <= text.size() && !needle.empty()) {
    const size_t at = text.find(needle, size_t(start.iValue));
    if (at != std::string_view::npos) position = int32_t(at);
  }
  SetIntValue(&s, position);
  return PopValues(stack, argc - 1, VT_INT, where);
}

QUIVEX_BUILTIN(STRCPY) {
  Value& target = stack->Arg(argc, 1);
  const Value& source = stack->Arg(argc, 2);
  const Value& pos = stack->Arg(argc, 3);
  if (!CheckValueType(target, VT_STRING, "STRCPY() arg 1 must be string", where)) return 0;
  if (!CheckValueType(source, VT_STRING, "STRCPY() arg 2 must be string", where)) return 0;
  if (!CheckValueType(pos, VT_INT, "STRCPY() arg 3 must be integer", where)) return 0;
  char* t = target.cValue.data();
  const size_t length = std::strlen(t);
  const size_t at = uint32_t(pos.iValue);
  if (at < length) {
    const std::string_view src = ViewOf(source.cValue);
    size_t n = std::min(src.size(), MAX_TEXT - at);
    std::memcpy(t + at, src.data(), n);
    if (src.empty() || at + n >= length) t[at + n] = '\0';
  }
  return PopValues(stack, argc - 1, VT_STRING, where);
}

QUIVEX_BUILTIN(STRSPLIT) {
  Value& s = stack->Arg(argc, 1);
  const Value& separator = stack->Arg(argc, 2);
  const Value& left = stack->Arg(argc, 3);
  const Value& right = stack->Arg(argc, 4);
  if (!CheckValueType(s, VT_STRING, "STRSPLIT() arg 1 must be string", where)) return 0;
  if (!CheckValueType(separator, VT_STRING, "STRSPLIT() arg 2 must be string", where)) return 0;
  if (!CheckValueType(left, VT_POINTER, "STRSPLIT() arg 3 must point to variable", where))
    return 0;
  if (!CheckValueType(right, VT_POINTER, "STRSPLIT() arg 4 must point to variable", where))
    return 0;
  // A pointer into a variable block that no longer exists is refused like a non-pointer.
  if (!ResolvePointer(left, where)) {
    ReportMessage(MSG_ERROR, 255, "%s", "STRSPLIT() arg 3 must point to variable", where);
    return 0;
  }
  if (!ResolvePointer(right, where)) {
    ReportMessage(MSG_ERROR, 255, "%s", "STRSPLIT() arg 4 must point to variable", where);
    return 0;
  }
  const std::string_view text = ViewOf(s.cValue);
  const std::string_view sep = ViewOf(separator.cValue);
  const size_t at = text.find(sep);  // an empty separator is found at 0
  Value part{};
  if (at == std::string_view::npos) {
    SetStringValue(&part, s.cValue.data());
    StoreThroughPointer(left, part, where);
    SetStringValue(&part, "");
    StoreThroughPointer(right, part, where);
  } else {
    CopyText(part.cValue, text.substr(0, at));
    part.iType = VT_STRING;
    StoreThroughPointer(left, part, where);
    CopyText(part.cValue, text.substr(at + sep.size()));
    StoreThroughPointer(right, part, where);
  }
  SetIntValue(&s, at == std::string_view::npos ? 0 : 1);
  return PopValues(stack, argc - 1, VT_INT, where);
}

// STR's format must hold at most one conversion, with no '*' width or precision, no %n,
// and a conversion that suits the value's type: integers (and pointers, which hand over
// their reference number) d i o u x X c, reals e E f F g G a A, strings s. Widths and
// precisions above 1023 are refused (the result holds 1023 characters). Length modifiers
// h and hh are kept, l and ll become ll with a 64-bit argument, l before a real conversion
// is dropped; any other modifier is refused. The checked format is rebuilt into out.
namespace {

enum class Argument { None, Int, LongLong, Real, String };

bool ReadNumber(const char*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > 1023) return false;
  }
  return true;
}

Argument CheckFormat(const char* format, int32_t type, char* out, size_t cap) {
  Argument kind = Argument::None;
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < cap) out[n++] = c;
  };
  for (const char* p = format; *p;) {
    if (*p != '%') {
      put(*p++);
      continue;
    }
    if (p[1] == '%') {
      put('%');
      put('%');
      p += 2;
      continue;
    }
    if (kind != Argument::None) return Argument::None;  // a second conversion
    const char* conversionStart = p++;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    if (!ReadNumber(p)) return Argument::None;
    if (*p == '.') {
      ++p;
      if (!ReadNumber(p)) return Argument::None;
    }
    const char* modifier = p;
    while (*p == 'h' || *p == 'l') ++p;
    const std::string_view mod(modifier, size_t(p - modifier));
    const char conversion = *p;
    if (conversion == '\0' || (mod.size() > 2)) return Argument::None;
    for (const char* c = conversionStart; c < modifier; ++c) put(*c);
    const bool integerType = type == VT_INT || type == VT_POINTER;
    if (integerType && std::strchr("diouxX", conversion)) {
      if (mod == "l" || mod == "ll") {
        put('l');
        put('l');
        kind = Argument::LongLong;
      } else {
        for (char c : mod) put(c);
        kind = Argument::Int;
      }
    } else if (integerType && conversion == 'c' && mod.empty()) {
      kind = Argument::Int;
    } else if (type == VT_REAL && std::strchr("eEfFgGaA", conversion) && (mod.empty() || mod == "l")) {
      kind = Argument::Real;
    } else if (type == VT_STRING && conversion == 's' && mod.empty()) {
      kind = Argument::String;
    } else {
      return Argument::None;
    }
    put(conversion);
    ++p;
  }
  out[n] = '\0';
  return kind == Argument::None ? Argument::Int : kind;  // no conversion: the text itself
}

}  // namespace

QUIVEX_BUILTIN(STR) {
  Value& format = stack->Arg(argc, 1);
  const Value& value = stack->Arg(argc, 2);
  if (!CheckValueType(format, VT_STRING, "STR() arg 1 must be string", where)) return 0;
  char text[VALUE_TEXT_SIZE] = {};
  if (value.iType < VT_INT || value.iType > VT_POINTER) {
    ReportMessage(MSG_WARNING, 155, "STR() on invalid argument returned empty string", nullptr,
                  where);
  } else {
    char checked[2 * VALUE_TEXT_SIZE];
    const Argument kind = CheckFormat(format.cValue.data(), value.iType, checked, sizeof checked);
    // Only checked formats reach the formatter, each with the one argument it reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (kind) {
      case Argument::Int: std::snprintf(text, sizeof text, checked, value.iValue); break;
      case Argument::LongLong:
        std::snprintf(text, sizeof text, checked, static_cast<long long>(value.iValue));
        break;
      case Argument::Real: std::snprintf(text, sizeof text, checked, value.dValue); break;
      case Argument::String: std::snprintf(text, sizeof text, checked, value.cValue.data()); break;
      case Argument::None:
        ReportMessage(MSG_ERROR, 266, "%s",
                      "STR() format must hold one conversion that suits the value", where);
        return 0;
    }
#pragma GCC diagnostic pop
  }
  SetStringValue(&format, text);
  return PopValues(stack, argc - 1, VT_STRING, where);
}
