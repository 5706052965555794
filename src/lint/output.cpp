// The findings as lines for editors and people, or as JSON for tools.
#include <cstdio>

#include "lint/lint.h"

namespace {

const char* SeverityName(LintSeverity s) { return s == LintSeverity::Error ? "error" : "warning"; }

// Appends text as a quoted JSON string, escaping quotes, backslashes and control characters.
void AppendJsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative, pass the test
  // below 0x20 and be escaped as control characters.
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

std::string FormatFindingsAsText(const LintedPage& page) {
  std::string out;
  for (const LintFinding& f : page.findings) {
    out += page.path + ":";
    if (f.line > 0) out += std::to_string(f.line) + ":" + std::to_string(f.column) + ":";
    out += " ";
    out += SeverityName(f.severity);
    out += ": " + f.text + " [" + f.id + "]\n";
  }
  return out;
}

std::string FormatFindingsAsJson(const LintedPage& page, bool* first) {
  std::string out;
  for (const LintFinding& f : page.findings) {
    // The separator goes before an object and first carries over between pages, so a page without
    // findings adds no stray comma.
    out += *first ? "\n  {" : ",\n  {";
    *first = false;
    out += "\"file\": ";
    AppendJsonString(&out, page.path);
    if (f.line > 0)
      out += ", \"line\": " + std::to_string(f.line) + ", \"column\": " + std::to_string(f.column);
    else
      out += ", \"line\": null, \"column\": null";
    out += ", \"severity\": \"";
    out += SeverityName(f.severity);
    out += "\", \"id\": ";
    AppendJsonString(&out, f.id);
    out += ", \"message\": ";
    AppendJsonString(&out, f.text);
    out += "}";
  }
  return out;
}

// With nothing written, the bracket closes directly after the start, giving "[]".
std::string JsonFindingsEnd(bool first) { return first ? "]\n" : "\n]\n"; }
