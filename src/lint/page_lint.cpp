// One page checked the way a visit through the filter would take it: the settings and
// the page's .ini as a visit reads them, the control tag, the tag table the expander
// builds, the tags, then the command blocks of a page that executes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/date_format.h"
#include "core/exports.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/control_tag.h"
#include "expander/expansion_steps.h"
#include "expander/substitute.h"
#include "lint/lint.h"
#include "lint/page_checks.h"
#include "lint/script_checks.h"
#include "lint/script_outline.h"
#include "lint/visitor_checks.h"
#include "lint/visitor_flow.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "script/predefined.h"
#include "server/url_map.h"

namespace {

void ReportRegistryLine(const char* text) { std::fprintf(stderr, "quivex lint: %s\n", text); }

// Where TakeControlTag finds the control tag: the first comment form, else the first
// short form.
size_t ControlTagOffset(std::string_view text) {
  const size_t comment = text.find("<!---Quivex");
  return comment != std::string_view::npos ? comment : text.find("<!Quivex");
}

// The tag table as step 9 of a visit builds it, with nothing fetched from a server, no
// count taken and no lock held: the names are what the checks need.
void BuildTagTable(PageContext* page) {
  page->now = LocalTimeNow();
  page->tmNow = MakeBrokenDownTime(page->now);
  AddFixedTags(page);
  ReadPageConfiguration(page);
  NormalizeTagDelimiters(page);
  page->bCount = false;
  page->bWriteConfig = false;
  DetermineLogStartDate(page);
  LoadDigitImages(page);
  AddCounterTags(page);
  AddRemoteHostTag(page);
  if (!page->bJustCount) AddRequestTags(page);
}

// The variables a run starts with: those of LoadPredefinedVariables, GET and POST included
// (a page read through the extension has them).
ScriptNames PredefinedNames(const PageContext& page, const ExecContext& context) {
  ScriptNames names;
  VBlock vblock;
  LoadPredefinedVariables(&vblock, "", "", page.config, page.Where());
  for (int slot = 0; slot <= vblock.iLast; ++slot) {
    const VariableEntry* e = vblock.entries[size_t(slot)];
    if (!e) continue;
    const std::string name = VariableBase(e->cName.data());
    names.predefined.insert(name);
    if (std::string_view(e->cOrigin.data()) == "<SYS>") names.changing.insert(name);
  }
  ReleaseVBlock(&vblock);
  names.maxLoop = context.iMaxLoop;
  return names;
}

void CheckScript(const PageContext& page, std::string& text, bool hasControlTag,
                 const VisitorTags& visitor, Findings* findings) {
  ExecContext context = MakeExecContext(page);
  context.pTextStart = text.data();
  context.pTextEnd = text.data() + text.size();
  CheckElements(text, std::string_view(context.cCmdStart.data(), size_t(context.iCmdStartLen)),
                hasControlTag, findings);
  ScriptOutline outline = BuildScriptOutline(context, findings, &visitor);
  CheckSubroutines(&outline, context, findings);
  const ScriptNames names = PredefinedNames(page, context);
  CheckVariables(outline, context, names, findings);
  CheckLoops(outline, context, names, findings);
  CheckVisitorData(outline, findings);
}

}  // namespace

void LoadLintSettings() {
  SetRegistryWarningSink(ReportRegistryLine);
  LoadSettings(SettingsUse::Inspect);
  // The module's own messages to standard error, none to the event log.
  SetDebugMode(ConsoleOfStandardError());
}

bool IsExpandablePage(const std::string& path) {
  std::string upper = path;
  SystemUpperInPlace(upper.data());
  return IsPageToExpand(path, upper);
}

std::vector<LintFinding> LintPageText(std::string_view page_text, const char* pagePath,
                                      const char* iniPath) {
  Findings findings;
  // A NUL ends the page, for the control tag and the substitution loop alike.
  const std::string_view original = page_text.substr(0, page_text.find('\0'));
  std::string text(original);

  char pathBuffer[PATH_SIZE] = {};
  CopyText(pathBuffer, pagePath ? pagePath : "");
  auto page = std::make_unique<PageContext>();
  page->bFilterMode = true;
  page->pPagePath = pathBuffer;
  page->pIniPath = iniPath;
  page->pErrPath = nullptr;  // messages of the steps go to standard error, no .err file

  ControlText control{};
  const size_t controlAt = ControlTagOffset(text);
  const bool found = TakeControlTag(text.data(), text.size(), control);
  const bool expanded = ApplyControlOptions(page.get(), found, control.data());
  if (found) CheckControlOptions(control.data(), controlAt, expanded, &findings);
  if (expanded) {
    BuildTagTable(page.get());
    // Before CheckTags puts stand-ins in their place.
    const VisitorTags visitor =
        FindVisitorTags(text, std::string_view(page->cTagStart.data(), size_t(page->iTagStartLen)),
                        std::string_view(page->cTagEnd.data(), size_t(page->iTagEndLen)));
    CheckTags(page.get(), &text, &findings);
    if (page->bExecute) CheckScript(*page, text, found, visitor, &findings);
  }
  return findings.Take(original);
}

LintedPage LintPageFile(const std::string& path) {
  LintedPage linted;
  linted.path = path;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad()) {
    linted.readable = false;
    LintFinding f;
    f.line = f.column = 1;
    f.severity = LintSeverity::Error;
    f.id = "203";
    f.text = "Failed opening '" + path + "' in Quivexpand()";
    linted.findings.push_back(f);
    return linted;
  }
  char ini[PATH_SIZE];
  const bool hasIni = MakeSidePath(path.c_str(), "ini", ini, sizeof ini);
  linted.findings = LintPageText(text, path.c_str(), hasIni ? ini : nullptr);
  return linted;
}
