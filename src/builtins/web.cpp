// Form fields, cookies and cookie values.
#include <cstring>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "core/date_format.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// The field that selector picks out of data (fields divided by separator). The field is
// returned whole and undecoded; the selector quirks (a text selector may hit inside
// another field, an empty text selects from the start) are deliberate.
std::string_view SelectField(const Value& selector, std::string_view data, char separator) {
  size_t start = 0;
  size_t end = std::string_view::npos;
  if (selector.iType == VT_INT) {
    int32_t k = selector.iValue;
    if (k <= 0) return {};
    // Separators are searched one after another, each search one character after the
    // previous find; the first one character after the start of data.
    size_t from = 1;
    for (int32_t found = 0; found < k; ++found) {
      size_t hit = from < data.size() ? data.find(separator, from) : std::string_view::npos;
      if (found == k - 1) {
        end = hit;
        break;
      }
      if (hit == std::string_view::npos) return {};  // fewer than k-1 separators
      start = hit;
      from = hit + 1;
    }
  } else {
    start = data.find(std::string_view(selector.cValue.data()));
    if (start == std::string_view::npos) return {};
    end = data.find(separator, start);
  }
  if (start < data.size() && data[start] == separator) ++start;
  if (end == std::string_view::npos) end = data.size();
  if (end <= start) return {};
  return data.substr(start, end - start);
}

int GetSeparatedField(DataStack* stack, int argc, const char* name, char separator,
                      ScriptRun& run) {
  Value& selector = stack->Arg(argc, 1);
  Value& data = stack->Arg(argc, 2);
  if (data.iType != VT_STRING) {
    ReportMessage(MSG_ERROR, 255, "%s arg 2 must be string", name, run.where);
    return 0;
  }
  std::string_view text(data.cValue.data());
  if (text.empty()) return library::ReturnString(stack, argc, "", run);
  if (selector.iType != VT_INT && selector.iType != VT_STRING) {
    ReportMessage(MSG_ERROR, 301, "%s arg 1 must be integer or string", name, run.where);
    return 0;
  }
  char field[VALUE_TEXT_SIZE];
  CopyText(field, SelectField(selector, text, separator));
  return library::ReturnString(stack, argc, field, run);
}

// Appends piece to out only when the whole of it fits.
void AppendWhole(char* out, size_t cap, size_t* used, std::string_view piece) {
  if (*used + piece.size() + 1 > cap) return;
  std::memcpy(out + *used, piece.data(), piece.size());
  *used += piece.size();
  out[*used] = '\0';
}

}  // namespace

QUIVEX_BUILTIN(GETFORMFIELD) {
  return GetSeparatedField(stack, argc, "GETFORMFIELD()", '&', run);
}

QUIVEX_BUILTIN(GETCOOKIE) { return GetSeparatedField(stack, argc, "GETCOOKIE()", ';', run); }

// The value of a Set-Cookie header: "name=value" and the attributes that are given. An
// attribute that would take the text past 1023 characters is left out whole.
QUIVEX_BUILTIN(CREATECOOKIE) {
  static constexpr const char* kMessages[4] = {
      "CREATECOOKIE() arg 1 must be string", "CREATECOOKIE() arg 2 must be string",
      "CREATECOOKIE() arg 3 must be string", "CREATECOOKIE() arg 4 must be string"};
  for (int k = 1; k <= 4; ++k)
    if (!CheckValueType(stack->Arg(argc, k), VT_STRING, kMessages[k - 1], run.where)) return 0;
  if (!CheckValueType(stack->Arg(argc, 5), VT_INT, "CREATECOOKIE() arg 5 must be integer",
                      run.where))
    return 0;
  const char* name = stack->Arg(argc, 1).cValue.data();
  const char* value = stack->Arg(argc, 2).cValue.data();
  const char* domain = stack->Arg(argc, 3).cValue.data();
  const char* path = stack->Arg(argc, 4).cValue.data();
  int32_t expires = stack->Arg(argc, 5).iValue;

  char cookie[VALUE_TEXT_SIZE];
  size_t used = FormatText(cookie, sizeof cookie, "%s=%s", name, value);
  if (used <= 2) return library::ReturnString(stack, argc, "", run);
  char piece[VALUE_TEXT_SIZE + 16];
  if (*domain) {
    size_t n = FormatText(piece, sizeof piece, "; domain=%s", domain);
    AppendWhole(cookie, sizeof cookie, &used, std::string_view(piece, n));
  }
  if (*path) {
    size_t n = FormatText(piece, sizeof piece, "; path=%s", path);
    AppendWhole(cookie, sizeof cookie, &used, std::string_view(piece, n));
  }
  if (expires != 0) {
    int64_t moment = CurrentFileTime() + int64_t(expires) * FILETIME_UNITS_PER_SECOND;
    std::tm t = MakeBrokenDownTime(FileTimeToUtc(moment));
    size_t n = FormatDateTime(piece, sizeof piece, "; expires=%a, %d-%b-%y %H:%M:%S GMT", t);
    AppendWhole(cookie, sizeof cookie, &used, std::string_view(piece, n));
  }
  return library::ReturnString(stack, argc, cookie, run);
}
