// The per-page configuration: [Config], [Log] formats and limits, [Exec], [Digits].
#include "expander/page_config.h"

#include "expander/expansion_steps.h"
#include "platform/text.h"
#include "server/settings.h"

namespace {

// Reads a delimiter (at most 15 characters). An empty one (key present, no value) would
// stall the substitution loop and the interpreter, so it falls back to the built-in one.
template <size_t N>
int ReadDelimiter(const IniSnapshot& ini, const char* section, const char* key,
                  const std::array<char, N>& def, const char* builtIn, std::array<char, N>* out) {
  // def covers a missing key; a key without a value reads as empty and gets builtIn, as does an
  // empty def. The returned length is therefore at least 1, which LoadPageConfigFile relies on to
  // know that it has run.
  ini.ReadString(section, key, def.data(), out->data(), N);
  if ((*out)[0] == '\0') CopyText(*out, builtIn);
  return int(strnlen(out->data(), N));
}

}  // namespace

void LoadPageConfigFile(PageContext* page) {
  if (page->iCmdStartLen != 0) return;  // loaded: the lengths are never 0 afterwards
  page->config = IniSnapshot::Load(page->pIniPath ? page->pIniPath : "", IniLinks::Refuse);
  const Settings& s = g_Settings;
  page->iCmdStartLen = ReadDelimiter(page->config, "Exec", "cCmdStart", s.CmdStart, "{", &page->cCmdStart);
  page->iCmdEndLen = ReadDelimiter(page->config, "Exec", "cCmdEnd", s.CmdEnd, "}", &page->cCmdEnd);
  page->iMaxLoop = page->config.ReadInt("Exec", "iMaxLoop", s.MaxLoop);
  page->iMaxScriptSeconds = page->config.ReadInt("Exec", "iMaxScriptSeconds", 0);
}

void ReadPageConfiguration(PageContext* page) {
  // Fills page->config if no earlier step has done so; the reads below all use that one snapshot,
  // and command delimiters already read stay as they are.
  LoadPageConfigFile(page);
  const IniSnapshot& ini = page->config;
  const Settings& s = g_Settings;
  page->iTagStartLen = ReadDelimiter(ini, "Config", "cTagStart", s.TagStart, "%", &page->cTagStart);
  page->iTagEndLen = ReadDelimiter(ini, "Config", "cTagEnd", s.TagEnd, "%", &page->cTagEnd);
  // With the value 0 this pointer is null, and Where() then carries that null into the messages
  // reported through it.
  page->pErrFileInUse =
      ini.ReadInt("Config", "iGenerateErrFiles", s.GenerateErrFiles) != 0 ? page->pErrPath : nullptr;

  ini.ReadString("Log", "cDateFormat", s.DateFormat.data(), page->cDateFormat.data(),
                 page->cDateFormat.size());
  ini.ReadString("Log", "cTimeFormat", s.TimeFormat.data(), page->cTimeFormat.data(),
                 page->cTimeFormat.size());
  int limit = ini.ReadInt("Log", "iMaxLogFileSize", s.MaxLogFileSize);
  // A negative limit, say -5, is stored as 0, which means no limit.
  page->iMaxLogFileSize = limit < 0 ? 0 : limit;
  ini.ReadString("Log", "cIgnoreAddress", s.IgnoreAddress.data(), page->cIgnoreAddress.data(),
                 page->cIgnoreAddress.size());
}

// Reads page->config without loading it, so LoadPageConfigFile must have run before. The digit
// count is stored as read, with no range applied here.
void LoadDigitImages(PageContext* page) {
  const IniSnapshot& ini = page->config;
  page->iDigitCnt = ini.ReadInt("Log", "iDigitCnt", g_Settings.DigitCnt);
  for (int d = 0; d < 10; ++d) {
    char key[3] = {'c', char('0' + d), '\0'};
    auto& image = page->digits[d];
    ini.ReadString("Digits", key, g_Settings.Digits[d].data(), image.data(), image.size());
    // An image left empty gets a path made from its digit: 7 gives /7.gif, stored at index 7, the
    // index AppendGraphicCounter uses for the character 7.
    if (image[0] == '\0') FormatText(image.data(), image.size(), "/%d.gif", d);
  }
}
