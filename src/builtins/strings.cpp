// The string functions STRLEN, SUBSTR, STRUPR, LTRIM, RTRIM, STRPOS, STRCPY, STRSPLIT and
// the formatter STR.
#include <algorithm>
#include <cmath>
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
  if (!CheckValueType(s, VT_STRING, "STRLEN() arg must be string", run.where)) return 0;
  SetIntValue(&s, int32_t(strnlen(s.cValue.data(), MAX_TEXT)));
  return 1;
}

QUIVEX_BUILTIN(SUBSTR) {
  Value& s = stack->Arg(argc, 1);
  const Value& start = stack->Arg(argc, 2);
  const Value& count = stack->Arg(argc, 3);
  if (!CheckValueType(s, VT_STRING, "SUBSTR() arg 1 must be string", run.where)) return 0;
  if (!CheckValueType(start, VT_INT, "SUBSTR() arg 2 must be integer", run.where)) return 0;
  if (!CheckValueType(count, VT_INT, "SUBSTR() arg 3 must be integer", run.where)) return 0;
  const std::string_view text = ViewOf(s.cValue);
  // A start outside the text (negative included) gives the empty string; a negative count
  // never runs down and takes the rest. The part is moved down in the operand's own text,
  // which it never overlaps from above, and ended there.
  size_t n = 0;
  if (start.iValue >= 0 && size_t(start.iValue) < text.size()) {
    const std::string_view rest = text.substr(size_t(start.iValue));
    n = count.iValue < 0 ? rest.size() : std::min(rest.size(), size_t(count.iValue));
    std::memmove(s.cValue.data(), rest.data(), n);
  }
  s.cValue[std::min(n, MAX_TEXT)] = '\0';
  return PopValues(stack, argc - 1, VT_STRING, run.where);
}

QUIVEX_BUILTIN(STRUPR) {
  (void)argc;
  Value& s = stack->Top();
  if (!CheckValueType(s, VT_STRING, "STRUPR() arg must be string", run.where)) return 0;
  AsciiUpperInPlace(s.cValue.data());
  return 1;
}

QUIVEX_BUILTIN(LTRIM) {
  (void)argc;
  Value& s = stack->Top();
  if (!CheckValueType(s, VT_STRING, "LTRIM() arg must be string", run.where)) return 0;
  char* text = s.cValue.data();
  size_t skip = 0;
  while (IsTrimBlank(text[skip])) ++skip;
  if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return 1;
}

QUIVEX_BUILTIN(RTRIM) {
  (void)argc;
  Value& s = stack->Top();
  if (!CheckValueType(s, VT_STRING, "RTRIM() arg must be string", run.where)) return 0;
  char* text = s.cValue.data();
  size_t n = std::strlen(text);
  while (n > 0 && IsTrimBlank(text[n - 1])) text[--n] = '\0';
  return 1;
}

QUIVEX_BUILTIN(STRPOS) {
  Value& s = stack->Arg(argc, 1);
  const Value& sub = stack->Arg(argc, 2);
  const Value& start = stack->Arg(argc, 3);
  if (!CheckValueType(s, VT_STRING, "STRPOS() arg 1 must be string", run.where)) return 0;
  if (!CheckValueType(sub, VT_STRING, "STRPOS() arg 2 must be string", run.where)) return 0;
  if (!CheckValueType(start, VT_INT, "STRPOS() arg 3 must be integer", run.where)) return 0;
  const std::string_view text = ViewOf(s.cValue);
  const std::string_view needle = ViewOf(sub.cValue);
  int32_t position = -1;
  if (uint32_t(start.iValue) <= text.size() && !needle.empty()) {
    const size_t at = text.find(needle, size_t(start.iValue));
    if (at != std::string_view::npos) position = int32_t(at);
  }
  SetIntValue(&s, position);
  return PopValues(stack, argc - 1, VT_INT, run.where);
}

QUIVEX_BUILTIN(STRCPY) {
  Value& target = stack->Arg(argc, 1);
  const Value& source = stack->Arg(argc, 2);
  const Value& pos = stack->Arg(argc, 3);
  if (!CheckValueType(target, VT_STRING, "STRCPY() arg 1 must be string", run.where)) return 0;
  if (!CheckValueType(source, VT_STRING, "STRCPY() arg 2 must be string", run.where)) return 0;
  if (!CheckValueType(pos, VT_INT, "STRCPY() arg 3 must be integer", run.where)) return 0;
  char* t = target.cValue.data();
  const size_t length = std::strlen(t);
  const size_t at = uint32_t(pos.iValue);
  if (at < length) {
    const std::string_view src = ViewOf(source.cValue);
    size_t n = std::min(src.size(), MAX_TEXT - at);
    std::memcpy(t + at, src.data(), n);
    if (src.empty() || at + n >= length) t[at + n] = '\0';
  }
  return PopValues(stack, argc - 1, VT_STRING, run.where);
}

QUIVEX_BUILTIN(STRSPLIT) {
  Value& s = stack->Arg(argc, 1);
  const Value& separator = stack->Arg(argc, 2);
  const Value& left = stack->Arg(argc, 3);
  const Value& right = stack->Arg(argc, 4);
  if (!CheckValueType(s, VT_STRING, "STRSPLIT() arg 1 must be string", run.where)) return 0;
  if (!CheckValueType(separator, VT_STRING, "STRSPLIT() arg 2 must be string", run.where)) return 0;
  if (!CheckValueType(left, VT_POINTER, "STRSPLIT() arg 3 must point to variable", run.where))
    return 0;
  if (!CheckValueType(right, VT_POINTER, "STRSPLIT() arg 4 must point to variable", run.where))
    return 0;
  // A pointer into a variable block that no longer exists is refused like a non-pointer.
  if (!ResolvePointer(left, run.resources)) {
    ReportMessage(MSG_ERROR, 255, "%s", "STRSPLIT() arg 3 must point to variable", run.where);
    return 0;
  }
  if (!ResolvePointer(right, run.resources)) {
    ReportMessage(MSG_ERROR, 255, "%s", "STRSPLIT() arg 4 must point to variable", run.where);
    return 0;
  }
  const std::string_view text = ViewOf(s.cValue);
  const std::string_view sep = ViewOf(separator.cValue);
  const size_t at = text.find(sep);  // an empty separator is found at 0
  Value part{};
  if (at == std::string_view::npos) {
    SetStringValue(&part, s.cValue.data());
    StoreThroughPointer(left, part, run.resources);
    SetStringValue(&part, "");
    StoreThroughPointer(right, part, run.resources);
  } else {
    CopyText(part.cValue, text.substr(0, at));
    part.iType = VT_STRING;
    StoreThroughPointer(left, part, run.resources);
    CopyText(part.cValue, text.substr(at + sep.size()));
    StoreThroughPointer(right, part, run.resources);
  }
  SetIntValue(&s, at == std::string_view::npos ? 0 : 1);
  return PopValues(stack, argc - 1, VT_INT, run.where);
}

// STR's format must hold at most one conversion, with no '*' width or precision, no %n,
// and a conversion that suits the value's type: integers (and pointers, which hand over
// their reference number) d i o u x X c, reals e E f F g G a A, strings s. Length
// modifiers h and hh are kept, l and ll become ll with a 64-bit argument, l before a real
// conversion is dropped; any other modifier is refused. The checked format is rebuilt into
// out, its width (if any) as '*', so that the width handed to the formatter can be bounded.
namespace {

enum class Argument { None, Int, LongLong, Real, String };

// The result holds at most 1023 characters, and these bounds keep all of them as the
// asked numbers would make them while the formatter's work stays small: a precision of
// 1100 already gives every digit of a double (at most 1074 after the point), and more
// leading zeros of an integer or more characters of a string than can show. A width up to
// 4096 is handed over as it is; a larger one, or any width together with a bounded
// precision, is worked out from the field's length (see FieldWidth).
constexpr long long kNumberCap = 1LL << 40;  // larger widths and precisions read as this
constexpr long long kWidthBound = 4096;
constexpr long long kPrecisionBound = 1100;
constexpr long long kPaddingShown = 1024;  // more padding than this cannot show

// The one conversion of a checked format.
struct Conversion {
  long long width = -1;      // as asked; -1 when none
  long long precision = -1;  // as asked; -1 when none
  char letter = 0;
  bool alternate = false;    // the '#' flag
  char conversionText[16] = {};  // '%', the flags, the bounded precision, modifier, letter
};

long long ReadNumber(const char*& p) {
  long long value = 0;
  while (*p >= '0' && *p <= '9') value = std::min(value * 10 + (*p++ - '0'), kNumberCap);
  return value;
}

// Conversions whose field grows by one character for each unit of precision.
bool PrecisionAddsCharacters(const Conversion& c) {
  return std::strchr("diouxXfFeEaA", c.letter) || (std::strchr("gG", c.letter) && c.alternate);
}

// The width that pads a field formatted with the bounded precision (length characters) the
// way the asked width pads the asked field, with at most kPaddingShown characters of
// padding. The asked field is longer by the precision cut off, except for infinities and
// NaNs, which precision does not lengthen.
int FieldWidth(const Conversion& c, int length, bool finite) {
  long long asked = length;
  if (c.precision > kPrecisionBound && finite && PrecisionAddsCharacters(c))
    asked += c.precision - kPrecisionBound;
  const long long padding = c.width - asked;
  return padding > 0 ? int(length + std::min(padding, kPaddingShown)) : 0;
}

Argument CheckFormat(const char* format, int32_t type, char* out, size_t cap, Conversion* c) {
  Argument kind = Argument::None;
  size_t n = 0;
  auto put = [&](char ch) {
    if (n + 1 < cap) out[n++] = ch;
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
    ++p;
    bool flags[5] = {};  // each of "-+ #0" once, however often it was written
    static const char kFlags[] = "-+ #0";
    for (const char* f; *p && (f = std::strchr(kFlags, *p)); ++p) flags[f - kFlags] = true;
    if (*p >= '0' && *p <= '9') c->width = ReadNumber(p);
    if (*p == '.') {
      ++p;
      c->precision = ReadNumber(p);
    }
    const char* modifier = p;
    while (*p == 'h' || *p == 'l') ++p;
    const std::string_view mod(modifier, size_t(p - modifier));
    const char conversion = *p;
    if (conversion == '\0' || (mod.size() > 2)) return Argument::None;
    const bool integerType = type == VT_INT || type == VT_POINTER;
    std::string_view modOut;
    if (integerType && std::strchr("diouxX", conversion)) {
      kind = (mod == "l" || mod == "ll") ? Argument::LongLong : Argument::Int;
      modOut = kind == Argument::LongLong ? "ll" : mod;
    } else if (integerType && conversion == 'c' && mod.empty()) {
      kind = Argument::Int;
    } else if (type == VT_REAL && std::strchr("eEfFgGaA", conversion) &&
               (mod.empty() || mod == "l")) {
      kind = Argument::Real;
    } else if (type == VT_STRING && conversion == 's' && mod.empty()) {
      kind = Argument::String;
    } else {
      return Argument::None;
    }
    c->letter = conversion;
    c->alternate = flags[3];
    std::string_view flagText;
    size_t at = 0;
    auto putConversion = [&](char ch) { c->conversionText[at++] = ch; };
    putConversion('%');
    for (int i = 0; i < 5; ++i)
      if (flags[i]) putConversion(kFlags[i]);
    flagText = std::string_view(c->conversionText, at);
    if (c->precision >= 0) {
      char digits[8];
      const size_t length = FormatText(digits, sizeof digits, "%lli",
                                       std::min(c->precision, kPrecisionBound));
      putConversion('.');
      for (size_t i = 0; i < length; ++i) putConversion(digits[i]);
    }
    for (char m : modOut) putConversion(m);
    putConversion(conversion);
    // The whole format gets the conversion text with '*' for the width after the flags.
    for (char ch : flagText) put(ch);
    if (c->width >= 0) put('*');
    for (const char* s = c->conversionText + flagText.size(); *s; ++s) put(*s);
    ++p;
  }
  out[n] = '\0';
  return kind == Argument::None ? Argument::Int : kind;  // no conversion: the text itself
}

// Only checked formats reach the formatter, each with the arguments it reads: the width
// when the format has one, then the value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
void FormatValue(char* text, size_t cap, const char* format, const Conversion& c, T value,
                 bool finite = true) {
  if (c.width < 0) {
    std::snprintf(text, cap, format, value);
    return;
  }
  int width = int(c.width);
  if (c.width > kWidthBound || c.precision > kPrecisionBound)
    width = FieldWidth(c, std::snprintf(nullptr, 0, c.conversionText, value), finite);
  std::snprintf(text, cap, format, width, value);
}
#pragma GCC diagnostic pop

}  // namespace

bool StrFormatSuits(const char* format, int32_t type) {
  char checked[2 * VALUE_TEXT_SIZE];
  Conversion c;
  return CheckFormat(format, type, checked, sizeof checked, &c) != Argument::None;
}

QUIVEX_BUILTIN(STR) {
  Value& format = stack->Arg(argc, 1);
  const Value& value = stack->Arg(argc, 2);
  if (!CheckValueType(format, VT_STRING, "STR() arg 1 must be string", run.where)) return 0;
  char text[VALUE_TEXT_SIZE] = {};
  if (value.iType < VT_INT || value.iType > VT_POINTER) {
    ReportMessage(MSG_WARNING, 155, "STR() on invalid argument returned empty string", nullptr,
                  run.where);
  } else {
    char checked[2 * VALUE_TEXT_SIZE];
    Conversion c;
    switch (CheckFormat(format.cValue.data(), value.iType, checked, sizeof checked, &c)) {
      case Argument::Int: FormatValue(text, sizeof text, checked, c, value.iValue); break;
      case Argument::LongLong:
        FormatValue(text, sizeof text, checked, c, static_cast<long long>(value.iValue));
        break;
      case Argument::Real:
        FormatValue(text, sizeof text, checked, c, value.dValue, std::isfinite(value.dValue));
        break;
      case Argument::String:
        FormatValue(text, sizeof text, checked, c, value.cValue.data());
        break;
      case Argument::None:
        ReportMessage(MSG_ERROR, 266, "%s",
                      "STR() format must hold one conversion that suits the value", run.where);
        return 0;
    }
  }
  SetStringValue(&format, text);
  return PopValues(stack, argc - 1, VT_STRING, run.where);
}
