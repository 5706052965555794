// DECODEDATE, DECODETIME and GRAPHCNT: packed date-times and graphic counters, with the
// page configuration file's formats, digit count and digit images as their defaults. The
// file is read afresh on every call.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "builtins/packed_date.h"
#include "expander/date_format.h"
#include "expander/graph_counter.h"
#include "expander/side_paths.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "server/settings.h"

namespace {

constexpr size_t kPageKeySize = 128;  // 127 characters of a page configuration text

// The page configuration file of the page being expanded, as it is now.
IniSnapshot LoadPageConfiguration(const ReportContext& where) {
  char ini[VALUE_TEXT_SIZE * 2];
  if (where.pPage == nullptr || !MakeSidePath(where.pPage, "ini", ini, sizeof ini))
    return IniSnapshot();
  return IniSnapshot::Load(ini, IniLinks::Refuse);
}

int DecodePacked(DataStack* stack, int argc, const char* formatKey,
                 const std::array<char, 128>& defaultFormat, const char* arg2Message,
                 const char* arg1Message, const ReportContext& where) {
  Value& packed = stack->Arg(argc, 1);
  Value& format = stack->Arg(argc, 2);
  if (!CheckValueType(format, VT_STRING, arg2Message, where)) return 0;
  if (!CheckValueType(packed, VT_INT, arg1Message, where)) return 0;

  char pageFormat[kPageKeySize];
  const char* chosen = format.cValue.data();
  if (*chosen == '\0') {
    LoadPageConfiguration(where).ReadString("Log", formatKey, defaultFormat.data(), pageFormat,
                                            sizeof pageFormat);
    chosen = pageFormat;
  }
  char text[VALUE_TEXT_SIZE] = "";
  std::tm t{};
  if (UnpackDateTime(packed.iValue, &t)) FormatDateTime(text, sizeof text, chosen, t);
  return library::ReturnString(stack, argc, text, where);
}

}  // namespace

QUIVEX_BUILTIN(DECODEDATE) {
  return DecodePacked(stack, argc, "cDateFormat", g_Settings.DateFormat,
                      "DECODEDATE() arg 2 must be string", "DECODEDATE() arg 1 must be integer",
                      where);
}

// Its messages have always named it DECODEDATETIME; scripts' error handling may match them.
QUIVEX_BUILTIN(DECODETIME) {
  return DecodePacked(stack, argc, "cTimeFormat", g_Settings.TimeFormat,
                      "DECODEDATETIME() arg 2 must be string",
                      "DECODEDATETIME() arg 1 must be integer", where);
}

QUIVEX_BUILTIN(GRAPHCNT) {
  Value& number = stack->Arg(argc, 1);
  Value& digits = stack->Arg(argc, 2);
  if (!CheckValueType(digits, VT_INT, "GRAPHCNT() arg 2 must be integer", where)) return 0;
  if (!CheckValueType(number, VT_INT, "GRAPHCNT() arg 1 must be integer", where)) return 0;

  IniSnapshot page = LoadPageConfiguration(where);
  int32_t width = digits.iValue >= 1 ? digits.iValue
                                     : page.ReadInt("Log", "iDigitCnt", g_Settings.DigitCnt);
  DigitImages images;
  for (int d = 0; d < 10; ++d) {
    char key[4] = {'c', char('0' + d), '\0', '\0'};
    page.ReadString("Digits", key, g_Settings.Digits[d].data(), images[d].data(),
                    kPageKeySize);
    if (images[d][0] == '\0') FormatText(images[d].data(), kPageKeySize, "/%d.gif", d);
  }
  char text[VALUE_TEXT_SIZE] = "";
  AppendGraphicCounter(number.iValue, width, images, text, sizeof text);
  return library::ReturnString(stack, argc, text, where);
}
