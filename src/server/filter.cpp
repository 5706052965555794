// The filter role: GetFilterVersion and HttpFilterProc. On the URL map of a request the
// filter decides whether the file is a page to expand and expands it; on the send-raw-data
// notifications it rewrites the header block and substitutes the expanded text for the
// body that the server read from disk.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "core/exports.h"
#include "expander/expand_page.h"
#include "core/product.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/failure_page.h"
#include "expander/hand_over.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "server/local_failure_page.h"
#include "server/local_visitor.h"
#include "server/page_rule.h"
#include "server/raw_data_rewrite.h"
#include "server/url_map.h"

namespace {

constexpr const char* FILTER_DESCRIPTION = QUIVEX_PRODUCT " - Plumora Filter";
using LongPathBuffer = std::array<char, 4096>;

constexpr DWORD FILTER_FLAGS = SF_NOTIFY_ORDER_LOW | SF_NOTIFY_URL_MAP |
                               SF_NOTIFY_SEND_RAW_DATA | SF_NOTIFY_END_OF_REQUEST |
                               SF_NOTIFY_NONSECURE_PORT | SF_NOTIFY_SECURE_PORT;

bool InSkippedDirectory(std::string_view directory) {
  for (int i = g_Settings.iSkipDirectories - 1; i >= 0; --i)
    if (directory.find(g_Settings.SkipDirectories[size_t(i)].data()) != std::string_view::npos)
      return true;
  return false;
}

}  // namespace

bool IsPageToExpand(std::string_view path, std::string_view upper) {
  if (!HasPageExtension(path)) return false;
  if (InSkippedDirectory(upper.substr(0, LastPathSeparator(upper) + 1))) return false;
  bool defaultPage = upper.find(g_Settings.DefaultLoadFile.data()) != std::string_view::npos;
  return (defaultPage ? g_Settings.ExpandDefaultPages : g_Settings.ExpandOtherPages) != 0;
}

namespace {

// A page whose path no page buffer holds cannot be expanded; sending its file as it stands
// would show its tags and command blocks, so it gets the error page instead (status 500).
// Any other file of such a length is left to the server.
void RefuseOverlongPage(HTTP_FILTER_CONTEXT* pfc, std::string_view path) {
  std::string upper(path);
  SystemUpperInPlace(upper.data());
  if (!IsPageToExpand(path, upper)) return;
  std::string shown(path.substr(0, PATH_SIZE - 1));
  MessageOrigin origin;
  origin.pfc = pfc;
  ReportContext where;
  where.pOrigin = &origin;
  ReportMessage(MSG_ERROR, 203, "Failed opening '%s' in Quivexpand()", shown.c_str(), where);
  pfc->pFilterContext = const_cast<char*>(FailurePageText(203));
}

// Deletes the header side file of a hand-over, once, and forgets it; in debug mode the file
// stays for inspection, under a name that no request will use again.
void RemoveHeaderFile(void* handOver) {
  const char* sideFile = HandedOverHeaderFile(handOver);
  if (sideFile[0] == '\0') return;
  if (!IsDebugMode()) DeleteFileAt(sideFile);
  ForgetHandedOverHeaderFile(handOver);
}

void OnUrlMap(HTTP_FILTER_CONTEXT* pfc, HTTP_FILTER_URL_MAP* map) {
  pfc->pFilterContext = nullptr;
  if (!map->pszPhysicalPath || map->cbPathBuff == 0) return;
  std::string_view physical(map->pszPhysicalPath,
                            strnlen(map->pszPhysicalPath, map->cbPathBuff));
  // Where the system knows the file by other names (a short 8.3 name on Windows), the page
  // is judged and expanded by its long one: one .ini, one counter and one log per page.
  LongPathBuffer longForm;
  if (physical.size() < map->cbPathBuff &&
      LongFormOfPath(map->pszPhysicalPath, longForm.data(), longForm.size()))
    physical = longForm.data();
  const size_t length = physical.size();
  if (length >= PATH_SIZE) {
    RefuseOverlongPage(pfc, physical);
    return;
  }

  PagePaths paths{};
  if (!MakePagePaths(physical, &paths)) return;
  PathBuffer upper = paths.page;
  SystemUpperInPlace(upper.data());
  if (!IsPageToExpand({paths.page.data(), length}, {upper.data(), length})) return;
  // A link to a side file is no page. The look for a link also tells that the page is
  // there, which the expansion would look at once more.
  FileVersion seen;
  bool seenKnown = false;
  if (!IsPagePath(paths.page.data(), &seen, &seenKnown)) return;

  PathBuffer& page = paths.page;
  // Quivexpand's own work, with what the look saw.
  ExpansionNotes notes;
  ExpandPage(nullptr, pfc, page.data(), paths.ini.data(), paths.log.data(), paths.err.data(),
             FunctionTable, seenKnown ? &seen : nullptr, &notes);
  ExplainFailureToLocalVisitor(pfc, notes.lastError.data(), [pfc] { return IsLocalVisitor(*pfc); });

  // The server opens the file named here: a fallback page when one was chosen.
  size_t newLength = strnlen(page.data(), page.size());
  if (newLength < map->cbPathBuff) CopyText(map->pszPhysicalPath, map->cbPathBuff, page.data());
}

void OnSendRawData(HTTP_FILTER_CONTEXT* pfc, HTTP_FILTER_RAW_DATA* raw) {
  if (!pfc->pFilterContext) return;
  const char* text = static_cast<const char*>(pfc->pFilterContext);
  if (!IsHeaderBlock(*raw)) {
    SubstituteBodyChunk(raw, &text);
    pfc->pFilterContext = const_cast<char*>(text);
    return;
  }
  // The side file named in this request's own hand-over, and no other.
  const HandOverTail tail = HandedOverTail(text);
  const char* sideFile = tail.headerFile;
  const bool haveSideFile = sideFile[0] != '\0' && FileExists(sideFile);
  // An error page in place of a failed expansion goes out with its own status and without
  // the headers its script asked for.
  const char* failed = FailurePageStatus(text);
  if (!failed) failed = tail.failureStatus;
  RewriteHeaderBlock(raw, haveSideFile && !failed ? sideFile : nullptr, std::strlen(text),
                     failed);
  RemoveHeaderFile(pfc->pFilterContext);
}

// The request is over, however it ended: a side file its header block never used (the
// client went away, the server gave another answer) goes with it.
void OnEndOfRequest(HTTP_FILTER_CONTEXT* pfc) {
  if (!pfc->pFilterContext) return;
  RemoveHeaderFile(pfc->pFilterContext);
  pfc->pFilterContext = nullptr;
}

}  // namespace

BOOL WINAPI GetFilterVersion(HTTP_FILTER_VERSION* version) {
  try {
    if (!version) return 0;
    version->dwFilterVersion = QUIVEX_FILTER_REVISION;
    CopyText(version->lpszFilterDesc, FILTER_DESCRIPTION);
    version->dwFlags = FILTER_FLAGS;
    ReportMessage(MSG_INFORMATION, 0, "GetFilterVersion: %s loaded succesfully",
                  FILTER_DESCRIPTION, nullptr, nullptr, 0);
    return 1;
  } catch (...) {
    return 0;
  }
}

DWORD WINAPI HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD notificationType,
                            void* notification) {
  try {
    if (!pfc) return SF_STATUS_REQ_NEXT_NOTIFICATION;
    if (notificationType == SF_NOTIFY_END_OF_REQUEST)  // it comes without a record
      OnEndOfRequest(pfc);
    if (!notification) return SF_STATUS_REQ_NEXT_NOTIFICATION;
    if (notificationType == SF_NOTIFY_URL_MAP)
      OnUrlMap(pfc, static_cast<HTTP_FILTER_URL_MAP*>(notification));
    else if (notificationType == SF_NOTIFY_SEND_RAW_DATA)
      OnSendRawData(pfc, static_cast<HTTP_FILTER_RAW_DATA*>(notification));
  } catch (...) {
    // Nothing may escape into the server; the request goes on unchanged.
  }
  return SF_STATUS_REQ_NEXT_NOTIFICATION;
}
