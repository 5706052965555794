// The extension role: GetExtensionVersion and HttpExtensionProc. The page named by the
// translated path is expanded like the filter does it, and the extension sends the header
// block and the text itself. When the expansion produced nothing, a missing page (and no
// fallback page) is answered 404 with a fixed text, and a page that is there gets the
// diagnostic page, whole only for a visitor on this machine.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "core/exports.h"
#include "expander/expand_page.h"
#include "core/product.h"
#include "core/report.h"
#include "core/side_paths.h"
#include "expander/failure_page.h"
#include "expander/hand_over.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "server/diagnostic_page.h"
#include "server/local_failure_page.h"
#include "server/local_visitor.h"
#include "server/page_rule.h"
#include "server/raw_data_rewrite.h"
#include "server/substitute_context.h"

namespace {

constexpr const char* EXTENSION_DESCRIPTION = QUIVEX_PRODUCT " - Plumora Extension";
// "Content-type" and "Content-Length" lines, eight added lines, the closing empty line.
constexpr size_t HEADER_TEXT_CAPACITY = 128 + 8 * (HEADER_VALUE_CAPACITY + 2) + 2;

using HeaderText = std::array<char, HEADER_TEXT_CAPACITY>;

constexpr const char* NO_OUTPUT_STATUS = "500 Internal Server Error";

// status null: the server's default status.
void SendResponse(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* headerText,
                  const char* body, size_t bodyLength) {
  if (ecb->ServerSupportFunction) {
    DWORD size = DWORD(std::strlen(headerText));
    // The header text travels in the interface's last argument, typed as a DWORD pointer.
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                               const_cast<char*>(status), &size,
                               reinterpret_cast<LPDWORD>(const_cast<char*>(headerText)));
  }
  if (bodyLength > 0 && ecb->WriteClient) {
    DWORD bytes = DWORD(bodyLength);
    ecb->WriteClient(ecb->ConnID, const_cast<char*>(body), &bytes, 0);
  }
}

// The AddHeader lines of the side file, up to the first empty one; SetHeader is not read.
void AppendAddedHeaders(HeaderText* header, const char* sideFile) {
  std::array<char, HEADER_VALUE_CAPACITY> value{};
  for (int k = 0; k < 8; ++k) {
    const char key[3] = {'c', char('A' + k), '\0'};
    IniReadString("AddHeader", key, "", value.data(), value.size(), sideFile);
    if (value[0] == '\0') break;
    AppendText(*header, value.data());
    AppendText(*header, "\r\n");
  }
}

// An error page (failed expansion, file refused) goes out with its own status and without
// the headers a script asked for.
void SendExpandedText(EXTENSION_CONTROL_BLOCK* ecb, const char* text, const char* sideFile) {
  size_t length = std::strlen(text);
  const char* failed = FailurePageStatus(text);
  if (!failed) failed = HandedOverTail(text).failureStatus;
  HeaderText header{};
  FormatText(header.data(), header.size(),
             "Content-type: text/html\r\nContent-Length: %zu\r\n", length);
  if (sideFile && !failed) AppendAddedHeaders(&header, sideFile);
  AppendText(header, "\r\n");
  SendResponse(ecb, failed, header.data(), text, length);
}

// The page is there, yet its expansion gave nothing (it could not be opened or read and
// had nothing to expand, or its path fits no page buffer): a failure of the server's, so
// not the default status.
// The messages of the extension itself, for the request of ecb.
ReportContext WhereFor(EXTENSION_CONTROL_BLOCK* ecb, const char* context, MessageOrigin* origin) {
  origin->pECB = ecb;
  ReportContext where;
  where.pPage = context;
  where.pOrigin = origin;
  return where;
}

void SendNoOutputPage(EXTENSION_CONTROL_BLOCK* ecb, const char* page) {
  MessageOrigin origin;
  ReportMessage(MSG_ERROR, 300, "Script '%s' generated no output", page,
                WhereFor(ecb, page, &origin));
  const RequestDetail detail = IsLocalVisitor(*ecb) ? RequestDetail::Whole : RequestDetail::Public;
  std::string body = BuildDiagnosticPage("Quivex Error #300",
                                         "<h3>Script generated no output.</h3>", *ecb, detail);
  std::array<char, 96> header{};
  FormatText(header.data(), header.size(),
             "Content-type: text/html\r\nContent-Length: %zu\r\n\r\n", body.size());
  SendResponse(ecb, NO_OUTPUT_STATUS, header.data(), body.data(), body.size());
}

// Nothing came back for the page. A page that is not there (the expansion found no
// fallback page either, and has reported that when Log404Errors asks for it) is the
// visitor's miss: 404 with the module's fixed text, which holds no path.
void SendNothingExpanded(EXTENSION_CONTROL_BLOCK* ecb, const char* page) {
  if (!FileExists(page)) {
    SendExpandedText(ecb, FailurePageText(202), nullptr);
    return;
  }
  SendNoOutputPage(ecb, page);
}

// The header side file of one call's hand-over, deleted with the call (kept in debug mode,
// under a name that no request will use again).
class HeaderFileRemoval {
 public:
  explicit HeaderFileRemoval(const char* handOver) {
    if (handOver) CopyText(path_, HandedOverHeaderFile(handOver));
  }
  ~HeaderFileRemoval() {
    if (path_[0] != '\0' && !IsDebugMode()) DeleteFileAt(path_.data());
  }
  HeaderFileRemoval(const HeaderFileRemoval&) = delete;
  HeaderFileRemoval& operator=(const HeaderFileRemoval&) = delete;

  const char* Path() const { return path_.data(); }
  bool Exists() const { return path_[0] != '\0' && FileExists(path_.data()); }

 private:
  HeaderFileName path_{};
};

void RunExtension(EXTENSION_CONTROL_BLOCK* ecb) {
  // Only pages run: never a side file, whose stored visitor data would run as a script,
  // nor any other file, however it is named or linked to. Where the system knows the file
  // by other names (a short 8.3 name on Windows), it is judged and expanded by its long
  // one, so that a page has one set of side files.
  const char* translated = ecb->lpszPathTranslated ? ecb->lpszPathTranslated : "";
  std::array<char, 4096> longForm;
  if (LongFormOfPath(translated, longForm.data(), longForm.size())) translated = longForm.data();
  if (!IsPagePath(translated)) {
    MessageOrigin origin;
    ReportMessage(MSG_ERROR, 302, "'%s' is not a page - not run by the extension", translated,
                  WhereFor(ecb, translated, &origin));
    SendExpandedText(ecb, FailurePageText(302), nullptr);
    return;
  }
  PagePaths paths{};
  SubstituteFilterContext context;
  if (MakePagePaths(translated, &paths)) {
    ExpansionNotes notes;  // Quivexpand's own work, and its last error
    ExpandPage(ecb, context.get(), paths.page.data(), paths.ini.data(), paths.log.data(),
               paths.err.data(), FunctionTable, nullptr, &notes);
    ExplainFailureToLocalVisitor(context.get(), notes.lastError.data(),
                                 [ecb] { return IsLocalVisitor(*ecb); });
  }
  // The side file named in the expansion's own hand-over, removed when this call ends,
  // however it ends.
  HeaderFileRemoval sideFile(context.Text());

  if (context.Text())
    SendExpandedText(ecb, context.Text(), sideFile.Exists() ? sideFile.Path() : nullptr);
  else
    SendNothingExpanded(ecb, translated);
}

}  // namespace

BOOL WINAPI GetExtensionVersion(HSE_VERSION_INFO* version) {
  if (!version) return 0;
  version->dwExtensionVersion = QUIVEX_EXTENSION_VERSION;
  CopyText(version->lpszExtensionDesc, EXTENSION_DESCRIPTION);
  return 1;
}

DWORD WINAPI HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  try {
    if (ecb) RunExtension(ecb);
  } catch (...) {
    // Nothing may escape into the server (an allocation failure of the diagnostic page).
  }
  return HSE_STATUS_SUCCESS;
}
