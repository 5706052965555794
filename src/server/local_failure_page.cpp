#include "server/local_failure_page.h"

#include <array>
#include <cstring>
#include <string>

#include "core/html_text.h"
#include "expander/failure_page.h"
#include "expander/hand_over.h"
#include "server/diagnostic_page.h"

namespace {

struct FailureHint {
  int id;
  const char* text;
};

// What to do, by the message id of the error page.
constexpr std::array<FailureHint, 7> kHints = {{
    {203, "Pages are opened for reading and writing: give the server's user write access to "
          "the page file (and keep its path under 256 characters)."},
    {204, "The page file is 4 GB or larger: split it."},
    {205, "The server ran out of memory while expanding the page."},
    {206, "The page file could not be read: check the disk and the file."},
    {207, "The server ran out of memory while expanding the page."},
    {298, "The server ran out of memory for the script's output."},
    {299, "The server ran out of memory for the script's run."},
}};

const char* HintFor(int id) {
  for (const FailureHint& hint : kHints)
    if (hint.id == id) return hint.text;
  return "";
}

constexpr std::string_view kFailedStatus = "500";

}  // namespace

bool IsFailed500(const void* text) {
  const char* status = FailurePageStatus(text);
  return status && std::string_view(status).substr(0, 3) == kFailedStatus;
}

char* MakeLocalFailurePage(HTTP_FILTER_CONTEXT* pfc, const void* failurePage,
                           std::string_view lastError) {
  if (!pfc || !pfc->AllocMem || lastError.empty() || !IsFailed500(failurePage)) return nullptr;
  const char* status = FailurePageStatus(failurePage);
  const std::string_view page(static_cast<const char*>(failurePage));
  const size_t heading = page.find("</h2>");
  if (heading == std::string_view::npos) return nullptr;
  std::string text;
  try {
    text.assign(page.substr(0, heading + 5));
    text += "<p>Why (shown only to a visitor on this machine): <code>";
    AppendHtmlEscaped(&text, lastError);
    text += "</code></p><p>";
    AppendHtmlEscaped(&text, HintFor(FailurePageId(failurePage)));
    text += "</p>";
    text += page.substr(heading + 5);
  } catch (...) {
    return nullptr;  // out of memory: the constant page stays
  }
  const size_t size = FailureHandOverSize(text.size(), status);
  char* block = static_cast<char*>(pfc->AllocMem(pfc, DWORD(size), 0));
  if (!block) return nullptr;
  std::memcpy(block, text.data(), text.size());
  EndFailureHandOver(block + text.size(), status);
  return block;
}

