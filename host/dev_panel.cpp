/*
 * Builds the HTML of the development panel as one string. BuildDevPanel writes the frame, style
 * and headings, and passes the stop, the messages and the lint findings in that order through
 * AppendEntry, so the three kinds share one layout. AppendEntry finds the quoted line with
 * SourceLine and places the caret with CaretIndent. Text that comes from the input is HTML-escaped
 * before it is added, while the style sheet and fixed markup go in as they are.
 */
#include "dev_panel.h"

#include "core/html_text.h"

namespace {

// Scoped to the panel's own element, so that neither the page's styles nor the panel's
// reach the other (beyond what the page gives the panel's element itself by an id rule or
// !important).
constexpr std::string_view kStyle =
    "#quivex-dev-panel{all:initial;display:block;box-sizing:border-box;margin:2em 0 0;"
    "padding:1em 1.25em 1.25em;border-top:4px solid #b3261e;background:#fff8f6;color:#1d1b1a;"
    "font:14px/1.45 system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;text-align:left}"
    "#quivex-dev-panel *{box-sizing:border-box}"
    "#quivex-dev-panel h2,#quivex-dev-panel h3{all:unset;display:block;font-weight:600;"
    "margin:.2em 0 .4em}"
    "#quivex-dev-panel h2{font-size:16px}#quivex-dev-panel h3{font-size:14px;margin-top:1em}"
    "#quivex-dev-panel ol{display:block;margin:0;padding:0 0 0 1.6em;list-style:decimal}"
    "#quivex-dev-panel li{display:list-item;margin:.55em 0}"
    "#quivex-dev-panel p{display:block;margin:.4em 0}"
    "#quivex-dev-panel code,#quivex-dev-panel .qx-where,#quivex-dev-panel .qx-id{"
    "font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;font-size:13px}"
    "#quivex-dev-panel .qx-id{font-weight:700;margin-right:.4em}"
    "#quivex-dev-panel .qx-error .qx-id{color:#b3261e}"
    "#quivex-dev-panel .qx-warning .qx-id{color:#8a5a00}"
    "#quivex-dev-panel .qx-information .qx-id{color:#245f9e}"
    "#quivex-dev-panel .qx-where{color:#5d5b59;margin-left:.5em}"
    "#quivex-dev-panel pre{display:block;white-space:pre;overflow-x:auto;margin:.3em 0 0;"
    "padding:.4em .6em;background:#f3ebe8;border-radius:3px;"
    "font:13px/1.4 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;color:#1d1b1a}"
    "#quivex-dev-panel .qx-caret{color:#b3261e;font-weight:700}";

// Spaces (tabs kept, so that the caret stands under the column however tabs show) up to
// column, counting characters rather than the bytes of a UTF-8 sequence.
std::string CaretIndent(std::string_view line, int column) {
  std::string indent;
  // column counts bytes from 1, while the indent counts characters. For a line that starts with
  // the two-byte "é" and then "<", column 3 gives one space: the first byte adds it, the second is
  // skipped, and the loop stops before the "<".
  for (size_t i = 0; i < line.size() && int(i) + 1 < column; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c & 0xC0) == 0x80) continue;  // the rest of a UTF-8 character
    indent += c == '\t' ? '\t' : ' ';
  }
  return indent;
}

void AppendNumberAttribute(std::string* out, const char* name, int value) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  *out += std::to_string(value);
  *out += '"';
}

void AppendEntry(std::string* out, const PanelInput& input, const PanelEntry& entry,
                 const char* kind) {
  *out += "<li class=\"";
  *out += kind;
  *out += " qx-";
  AppendHtmlEscaped(out, entry.severity);
  *out += "\" data-id=\"";
  AppendHtmlEscaped(out, entry.id);
  *out += '"';
  AppendNumberAttribute(out, "data-line", entry.line);
  AppendNumberAttribute(out, "data-column", entry.column);
  *out += "><span class=\"qx-id\">";
  AppendHtmlEscaped(out, entry.id);
  *out += "</span><span class=\"qx-text\">";
  AppendHtmlEscaped(out, entry.text);
  *out += "</span><span class=\"qx-where\">";
  AppendHtmlEscaped(out, input.page);
  if (entry.line > 0) {
    *out += ':' + std::to_string(entry.line);
    if (entry.column > 0) *out += ':' + std::to_string(entry.column);
  }
  *out += "</span>";
  const std::string_view line = SourceLine(input.source, entry.line);
  // An empty line, or one past the end of the source, gets no excerpt. Line and caret share one
  // pre, so the caret stands below the text in the same fixed-width font.
  if (entry.line > 0 && !line.empty()) {
    *out += "<pre>";
    AppendHtmlEscaped(out, line);
    if (entry.column > 0) {
      *out += '\n';
      *out += CaretIndent(line, entry.column);
      *out += "<span class=\"qx-caret\">^</span>";
    }
    *out += "</pre>";
  }
  *out += "</li>\n";
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string_view SourceLine(std::string_view text, int line) {
  if (line < 1) return {};
  size_t start = 0;
  for (int n = 1; n < line; ++n) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return {};
    start = lf + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  // The result points into text, so it is valid no longer than the characters it was cut from.
  return text.substr(start, end - start);
}

std::string BuildDevPanel(const PanelInput& input) {
  std::string out;
  out.reserve(4096);
  out += "\n<!-- quivex serve --dev: messages of this page -->\n";
  out += "<div id=\"quivex-dev-panel\" role=\"complementary\" aria-label=\"Quivex messages\">";
  out += "<style>";
  out += kStyle;
  out += "</style>\n<h2>Quivex: ";
  // The stop is not counted here: a page that stopped without messages says "0 messages" and still
  // lists the stop below.
  out += Count(input.messages.size(), "message", "messages");
  out += " while expanding <code>";
  AppendHtmlEscaped(&out, input.page);
  out += "</code></h2>\n";
  if (input.stopped) {
    out += "<ol class=\"qx-stops\">\n";
    AppendEntry(&out, input, input.stop, "qx-stop");
    out += "</ol>\n";
  }
  if (!input.messages.empty()) {
    out += "<ol class=\"qx-messages\">\n";
    for (const PanelEntry& entry : input.messages) AppendEntry(&out, input, entry, "qx-message");
    out += "</ol>\n";
  }
  out += "<h3>quivex lint: ";
  // Without this case an unreadable page would say "0 findings", as if lint had run and found
  // nothing.
  if (!input.lintRan)
    out += "the page could not be read";
  else
    out += Count(input.lint.size(), "finding", "findings");
  out += "</h3>\n";
  if (!input.lint.empty()) {
    out += "<ol class=\"qx-lint\">\n";
    for (const PanelEntry& entry : input.lint) AppendEntry(&out, input, entry, "qx-finding");
    out += "</ol>\n";
  }
  out += "</div>\n";
  return out;
}
