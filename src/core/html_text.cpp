/*
 * Escapes byte by byte through one lookup, so UTF-8 sequences pass unchanged and an ampersand that
 * already begins an entity is escaped again.
 */
#include "core/html_text.h"

const char* HtmlEntityFor(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

void AppendHtmlEscaped(std::string* out, std::string_view text) {
  for (char c : text) {
    if (const char* entity = HtmlEntityFor(c))
      *out += entity;
    else
      *out += c;
  }
}
