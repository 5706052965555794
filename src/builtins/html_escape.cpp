// ENCODEHTML: visitor text made safe to write into a page, as element content or inside
// a quoted attribute value.
#include <cstring>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "core/html_text.h"

// Writes the escaped form of text into out (cap bytes, NUL included). It stops before a
// character or an entity that would not fit whole, so that the result never ends in the
// middle of an entity. Returns the length written.
size_t EncodeHtmlText(std::string_view text, char* out, size_t cap) {
  if (cap == 0) return 0;
  size_t used = 0;
  for (char c : text) {
    const char* entity = HtmlEntityFor(c);
    const size_t n = entity ? std::strlen(entity) : 1;
    if (used + n + 1 > cap) break;
    if (entity) {
      std::memcpy(out + used, entity, n);
    } else {
      out[used] = c;
    }
    used += n;
  }
  out[used] = '\0';
  return used;
}

QUIVEX_BUILTIN(ENCODEHTML) {
  Value& s = stack->Arg(argc, 1);
  if (!CheckValueType(s, VT_STRING, "ENCODEHTML() arg must be string", run.where)) return 0;
  char out[VALUE_TEXT_SIZE];
  EncodeHtmlText(s.cValue.data(), out, sizeof out);
  return library::ReturnString(stack, argc, out, run);
}
