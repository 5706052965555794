// The findings as lines for editors and people, or as JSON for tools.
#include <cstdio>

#include "lint/lint.h"

namespace {

const char* SeverityName(LintSeverity s) { return s == LintSeverity::Error ? "error" : "warning"; }

void AppendJsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters;
  // they are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          *out += escaped;
        } else {
          out->push_back(char(c));
        }
    }
  }
  out->push_back('"');
}

}  // namespace

std::string FormatFindingsAsText(const std::vector<LintedPage>& pages) {
  std::string out;
  // A page without findings adds no line, so the result may be empty.
  for (const LintedPage& page : pages) {
    for (const LintFinding& f : page.findings) {
      out += page.path + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " +
             SeverityName(f.severity) + ": " + f.text + " [" + f.id + "]\n";
    }
  }
  return out;
}

std::string FormatFindingsAsJson(const std::vector<LintedPage>& pages) {
  std::string out = "[";
  // Shared by all pages rather than reset for each, so the comma also falls between the last
  // finding of one page and the first of the next.
  bool first = true;
  for (const LintedPage& page : pages) {
    for (const LintFinding& f : page.findings) {
      out += first ? "\n  {" : ",\n  {";
      first = false;
      out += "\"file\": ";
      AppendJsonString(&out, page.path);
      out += ", \"line\": " + std::to_string(f.line) + ", \"column\": " + std::to_string(f.column) +
             ", \"severity\": \"" + SeverityName(f.severity) + "\", \"id\": ";
      // The id is written as a string, which keeps leading zeros and allows ids such as "L104".
      AppendJsonString(&out, f.id);
      out += ", \"message\": ";
      AppendJsonString(&out, f.text);
      out += "}";
    }
  }
  // Without findings the opening bracket is closed at once, giving "[]", still a valid array.
  out += first ? "]\n" : "\n]\n";
  return out;
}
