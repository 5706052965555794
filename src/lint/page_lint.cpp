// One page checked the way a visit through the filter would take it: the settings and
// the page's .ini as a visit reads them, the control tag, the tag table the expander
// builds, the tags, then the command blocks of a page that executes.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "core/date_format.h"
#include "core/exports.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/control_tag.h"
#include "expander/expansion_steps.h"
#include "expander/page_load.h"
#include "expander/substitute.h"
#include "lint/lint.h"
#include "lint/page_checks.h"
#include "lint/script_checks.h"
#include "lint/script_walk.h"
#include "lint/visitor_checks.h"
#include "lint/visitor_flow.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "script/predefined.h"
#include "script/subroutine.h"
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

// The command delimiters inside <style> and <script> elements: checked before any other
// finding is reported, since theirs quiet the rest of the element.
void CheckScriptElements(const ExecContext& context, std::string_view text, bool hasControlTag,
                         Findings* findings) {
  CheckElements(text, std::string_view(context.cCmdStart.data(), size_t(context.iCmdStartLen)),
                hasControlTag, findings);
}

// How much text the bodies of the definitions may hold together, as a multiple of the
// page's own (and one body more): bodies that do not overlap hold the page's text at most,
// but a body runs on until its RETURN, over the SUBROUTINE blocks that an IF or a loop
// holds, and each of thousands of such definitions could have its 8 KB checked.
constexpr size_t BODY_TEXT_FACTOR = 8;

// The page's own run first, then each definition's body as a run of its own, as long as
// the bodies read so far hold less than BODY_TEXT_FACTOR times the page's text; then the
// bodies whose parameters got visitor data after they were walked, again, within the same
// bound. original: the page as written, tags: its %HTTP_...% tags.
void CheckScript(const PageContext& page, const ExecContext& context, std::string_view original,
                 const VisitorTags& tags, Findings* findings) {
  ScriptWalker walker(context, findings);
  walker.FindDefinitions();
  std::vector<PageDefinition>& defs = walker.Definitions();
  const ScriptNames names = PredefinedNames(page, context);
  VisitorChecks visitor(defs, std::string_view(context.pTextStart,
                                               size_t(context.pTextEnd - context.pTextStart)),
                        original, tags, walker.Bases(), findings);
  ScriptChecks checks(&defs, context, names, walker.Bases(), &visitor, findings);
  walker.WalkPage(&checks);

  const size_t textSize = size_t(context.pTextEnd - context.pTextStart);
  const size_t budget = BODY_TEXT_FACTOR * textSize + size_t(BODY_LIMIT);
  size_t read = 0;
  for (size_t k = 0; k < defs.size(); ++k) {
    if (read > budget) {
      char text[256];
      FormatText(text, sizeof text,
                 "This subroutine and the %zu after it are not checked: the bodies before "
                 "it overlap, and together hold more than %zu times the page's text",
                 defs.size() - k - 1, BODY_TEXT_FACTOR);
      findings->AddNote(defs[k].block, LINT_BODIES_NOT_CHECKED, text);
      break;
    }
    size_t extent = 0;
    walker.WalkBody(k, &checks, &extent);
    read += extent;
  }
  for (uint32_t k = visitor.NextToFollow(); k != VisitorChecks::NONE;
       k = visitor.NextToFollow()) {
    if (read > budget) {
      char text[256];
      FormatText(text, sizeof text,
                 "Visitor data that CALLs gave this subroutine after its body was checked is "
                 "not followed into it, nor into the %zu other bodies waiting: the bodies read "
                 "again would hold more than %zu times the page's text",
                 visitor.Waiting(), BODY_TEXT_FACTOR);
      findings->AddNote(defs[k].block, LINT_BODIES_NOT_CHECKED, text);
      break;
    }
    size_t extent = 0;
    walker.FollowBody(k, &checks, &extent);
    read += extent;
  }
  checks.Definitions(walker.HiddenDefinitions());
}

// A finding about the page file as a whole: it could not be checked.
LintedPage FileProblem(const std::string& path, const LintMessage& message,
                       std::string_view why) {
  LintedPage linted;
  linted.path = path;
  linted.readable = false;
  linted.hasErrors = message.error;
  LintFinding f;
  f.severity = message.error ? LintSeverity::Error : LintSeverity::Warning;
  f.id = message.id;
  char text[512];
  const std::string argument(why);
  FormatText(text, sizeof text, message.format, argument.c_str());
  f.text = text;
  linted.findings.push_back(std::move(f));
  return linted;
}

LintedPage OpenRefused(const std::string& path, OpenFailure failure) {
  switch (failure) {
    case OpenFailure::Missing: return FileProblem(path, LINT_CANNOT_READ, "no such file");
    case OpenFailure::Denied: return FileProblem(path, LINT_CANNOT_READ, "permission denied");
    case OpenFailure::Directory: return FileProblem(path, LINT_NOT_REGULAR, "a directory");
    case OpenFailure::NotRegular:
      return FileProblem(path, LINT_NOT_REGULAR, "a named pipe, a device or a socket");
    case OpenFailure::Other: break;
  }
  char why[64];
  FormatText(why, sizeof why, "it cannot be opened (system error %i)", LastSystemError());
  return FileProblem(path, LINT_CANNOT_READ, why);
}

// The page's bytes, read from what was opened: a regular file (File::Open refuses anything
// else without waiting for it) of at most the largest page a visit expands.
LintedPage ReadAndLint(const std::string& path) {
  File file = File::Open(path.c_str(), File::Mode::ReadExisting);
  if (!file.IsOpen()) return OpenRefused(path, OpenFailureOf(LastSystemError()));
  uint64_t size = 0;
  if (!file.GetSize(&size)) return FileProblem(path, LINT_CANNOT_READ, "its size is unknown");
  if (size > MAX_PAGE_FILE_SIZE) {
    char text[160];
    FormatText(text, sizeof text,
               "The page is too large: %" PRIu64 " bytes, more than the %" PRIu64
               " bytes of the largest page a visit expands (error 204)",
               size, MAX_PAGE_FILE_SIZE);
    return FileProblem(path, LINT_TOO_LARGE, text);
  }
  std::string text(size_t(size), '\0');
  size_t got = 0;
  if (!file.ReadUpTo(text.data(), text.size(), &got))
    return FileProblem(path, LINT_CANNOT_READ, "reading it failed");
  file.Close();
  text.resize(got);  // a file that shrank meanwhile: what it held
  char ini[PATH_SIZE];
  const bool hasIni = MakeSidePath(path.c_str(), "ini", ini, sizeof ini);
  LintedPage linted = LintPageText(text, path.c_str(), hasIni ? ini : nullptr);
  linted.path = path;
  return linted;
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

LintedPage LintPageText(std::string_view page_text, const char* pagePath, const char* iniPath) {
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
  std::vector<TagNote> tags;
  auto context = std::make_unique<ExecContext>();
  const bool executes = expanded && page->bExecute;
  VisitorTags visitorTags;
  if (expanded) {
    BuildTagTable(page.get());
    // Before CheckTags puts stand-ins in their place.
    if (executes)
      visitorTags = FindVisitorTags(
          text, std::string_view(page->cTagStart.data(), size_t(page->iTagStartLen)),
          std::string_view(page->cTagEnd.data(), size_t(page->iTagEndLen)));
    CheckTags(page.get(), &text, &tags);
  }
  if (executes) {
    *context = MakeExecContext(*page);
    context->pTextStart = text.data();
    context->pTextEnd = text.data() + text.size();
    CheckScriptElements(*context, text, found, &findings);
  }
  // What the elements quiet is known: the other findings follow.
  if (found) CheckControlOptions(control.data(), controlAt, expanded, &findings);
  ReportTags(tags, original, &findings);
  std::vector<TagNote>().swap(tags);
  if (executes) CheckScript(*page, *context, original, visitorTags, &findings);

  LintedPage linted;
  linted.path = pagePath ? pagePath : "";
  findings.Take(original, &linted);
  return linted;
}

LintedPage LintPageFile(const std::string& path) {
  // Every failure ends as a finding of this page: the others are still checked.
  try {
    return ReadAndLint(path);
  } catch (const std::bad_alloc&) {
    return FileProblem(path, LINT_CANNOT_READ, "not enough memory to check it");
  } catch (const std::exception& e) {
    return FileProblem(path, LINT_CANNOT_READ, e.what());
  }
}
