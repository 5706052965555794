// The filter role: GetFilterVersion and HttpFilterProc. On the URL map of a request the
// filter decides whether the file is a page to expand and expands it; on the send-raw-data
// notifications it rewrites the header block and substitutes the expanded text for the
// body that the server read from disk.
#include <array>
#include <cstring>
#include <string_view>

#include "expander/failure_page.h"
#include "expander/header_list.h"
#include "expander/side_paths.h"
#include "platform/files.h"
#include "platform/text.h"
#include "server/exports.h"
#include "server/page_rule.h"
#include "server/raw_data_rewrite.h"
#include "server/report.h"
#include "server/settings.h"

namespace {

constexpr const char* FILTER_DESCRIPTION = "Quivex/2.17 - Plumora Filter";
constexpr DWORD FILTER_FLAGS = SF_NOTIFY_ORDER_LOW | SF_NOTIFY_URL_MAP |
                               SF_NOTIFY_SEND_RAW_DATA | SF_NOTIFY_NONSECURE_PORT |
                               SF_NOTIFY_SECURE_PORT;
constexpr size_t PATH_CAPACITY = 256;

using PathBuffer = std::array<char, PATH_CAPACITY>;

bool InSkippedDirectory(std::string_view directory) {
  for (int i = g_Settings.iSkipDirectories - 1; i >= 0; --i)
    if (directory.find(g_Settings.SkipDirectories[size_t(i)].data()) != std::string_view::npos)
      return true;
  return false;
}

// The tests of the URL map on the upper-cased path: true when the page is to be expanded.
// The server keeps the path in its own case (file systems here are case-sensitive).
bool IsPageToExpand(std::string_view upper) {
  if (!HasPageExtension(upper)) return false;
  if (InSkippedDirectory(upper.substr(0, upper.rfind('/') + 1))) return false;
  bool defaultPage = upper.find(g_Settings.DefaultLoadFile.data()) != std::string_view::npos;
  return (defaultPage ? g_Settings.ExpandDefaultPages : g_Settings.ExpandOtherPages) != 0;
}

void OnUrlMap(HTTP_FILTER_CONTEXT* pfc, HTTP_FILTER_URL_MAP* map) {
  pfc->pFilterContext = nullptr;
  if (!map->pszPhysicalPath || map->cbPathBuff == 0) return;
  size_t length = strnlen(map->pszPhysicalPath, map->cbPathBuff);
  if (length >= PATH_CAPACITY) return;  // no page path buffer holds it

  PathBuffer page{};
  CopyText(page, {map->pszPhysicalPath, length});
  PathBuffer upper = page;
  AsciiUpperInPlace(upper.data());
  if (!IsPageToExpand({upper.data(), length})) return;
  if (!IsPagePath(page.data())) return;  // a link to a side file is no page

  PathBuffer ini{}, log{}, err{};
  if (!MakeSidePath(page.data(), "ini", ini.data(), ini.size()) ||
      !MakeSidePath(page.data(), "log", log.data(), log.size()) ||
      !MakeSidePath(page.data(), "err", err.data(), err.size()))
    return;
  Quivexpand(nullptr, pfc, page.data(), ini.data(), log.data(), err.data());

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
  std::array<char, PATH_CAPACITY + 64> sideFile{};
  MakeHeaderFileName(pfc, sideFile.data(), sideFile.size());
  bool haveSideFile = FileExists(sideFile.data());
  // An error page in place of a failed expansion goes out with its own status and without
  // the headers its script asked for.
  const char* failed = FailurePageStatus(text);
  RewriteHeaderBlock(raw, haveSideFile && !failed ? sideFile.data() : nullptr, std::strlen(text),
                     failed);
  if (haveSideFile && !IsDebugMode()) DeleteFileAt(sideFile.data());
}

}  // namespace

BOOL GetFilterVersion(HTTP_FILTER_VERSION* version) {
  try {
    if (!version) return 0;
    version->dwFilterVersion = HTTP_FILTER_REVISION;
    CopyText(version->lpszFilterDesc, FILTER_DESCRIPTION);
    version->dwFlags = FILTER_FLAGS;
    ReportMessage(MSG_INFORMATION, 0, "GetFilterVersion: %s loaded succesfully",
                  FILTER_DESCRIPTION, nullptr, nullptr, 0);
    return 1;
  } catch (...) {
    return 0;
  }
}

DWORD HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD notificationType, void* notification) {
  try {
    if (!pfc || !notification) return SF_STATUS_REQ_NEXT_NOTIFICATION;
    if (notificationType == SF_NOTIFY_URL_MAP)
      OnUrlMap(pfc, static_cast<HTTP_FILTER_URL_MAP*>(notification));
    else if (notificationType == SF_NOTIFY_SEND_RAW_DATA)
      OnSendRawData(pfc, static_cast<HTTP_FILTER_RAW_DATA*>(notification));
  } catch (...) {
    // Nothing may escape into the server; the request goes on unchanged.
  }
  return SF_STATUS_REQ_NEXT_NOTIFICATION;
}
