#include "server/diagnostic_page.h"

#include <array>
#include <cstring>

#include "core/html_text.h"
#include "core/product.h"
#include "platform/text.h"

namespace {

// A null field gives an empty cell; a string_view must not be built from a null pointer.
std::string_view OrEmpty(const char* text) { return text ? std::string_view(text) : ""; }

void AppendRow(std::string* page, std::string_view field, std::string_view value) {
  *page += "<tr><th>";
  *page += field;
  *page += "<td>";
  AppendHtmlEscaped(page, value);
}

void AppendNumberRow(std::string* page, const char* format, unsigned long value) {
  // The longest label, cbTotalBytes, makes 24 characters of markup; with at most 20 digits for a
  // 64-bit value the row still fits.
  std::array<char, 64> row{};
  FormatText(row.data(), row.size(), format, value);
  *page += row.data();
}

// The posted bytes as text: up to the first NUL, at most cbAvailable bytes.
std::string_view BodyText(const EXTENSION_CONTROL_BLOCK& ecb) {
  if (!ecb.lpbData) return {};
  const char* data = reinterpret_cast<const char*>(ecb.lpbData);
  return {data, strnlen(data, ecb.cbAvailable)};
}

}  // namespace

std::string BuildDiagnosticPage(std::string_view title, std::string_view message,
                                const EXTENSION_CONTROL_BLOCK& ecb, RequestDetail detail) {
  const bool whole = detail == RequestDetail::Whole;
  std::string page = "<html><head><title>";
  AppendHtmlEscaped(&page, title);
  page += "</title></head>";
  page += message;
  page += "<hr><table border=1>";
  AppendNumberRow(&page, "<tr><th>dwVersion<td>%08lx", ecb.dwVersion);
  AppendRow(&page, "lpszMethod", OrEmpty(ecb.lpszMethod));
  AppendRow(&page, "lpszQueryString", whole ? OrEmpty(ecb.lpszQueryString) : HIDDEN_VALUE);
  AppendRow(&page, "lpszPathInfo", OrEmpty(ecb.lpszPathInfo));
  AppendRow(&page, "lpszPathTranslated", whole ? OrEmpty(ecb.lpszPathTranslated) : HIDDEN_VALUE);
  AppendNumberRow(&page, "<tr><th>cbTotalBytes<td>%lu", ecb.cbTotalBytes);
  AppendNumberRow(&page, "<tr><th>cbAvailable<td>%lu", ecb.cbAvailable);
  AppendRow(&page, "lpbData", whole ? BodyText(ecb) : HIDDEN_VALUE);
  AppendRow(&page, "lpszContentType", OrEmpty(ecb.lpszContentType));
  page += "</table><hr>";
  page += QUIVEX_VERSION_ANCHOR;
  page += "</body></html>";
  return page;
}
