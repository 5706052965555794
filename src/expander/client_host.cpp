// %CurrentClientHost%: the client host field, resolved to a name when it is an address.
#include "expander/tag_sources.h"
#include "expander/tag_table.h"
#include "platform/net.h"
#include "platform/text.h"

namespace {

// Only digits, '.' and '/' (the characters from '.' to '9'): an address, not a name.
bool LooksLikeAddress(std::string_view field) {
  for (char c : field)
    if (c < '.' || c > '9') return false;
  return true;
}

}  // namespace

void ResolveClientHost(PageContext* page, char* out, size_t cap) {
  auto& field = page->cClientHost;
  std::string_view host = ViewOf(field);
  if (!LooksLikeAddress(host)) {
    CopyClientText(out, cap, host, *page);
    return;
  }
  char old[128];
  CopyText(old, host);
  uint32_t address = InetAddr(old);
  if (address == INADDR_NONE_VALUE) {
    FormatText(field.data(), field.size(), "<IP address %s is invalid>", old);
    ReportMessage(MSG_WARNING, 103, "%s", field.data(), page->Where());
    CopyPlaceholderText(out, cap, ViewOf(field));
    return;
  }
  char name[128];
  int error = ReverseLookup(address, name, sizeof name);
  if (error == 0) {
    CopyText(field, name);
    CopyClientText(out, cap, ViewOf(field), *page);  // names come from outside DNS data
    return;
  }
  char dotted[32];
  if (!InetNtoa(address, dotted, sizeof dotted)) CopyText(dotted, old);
  FormatText(field.data(), field.size(), "<%s ... %s>", dotted, SocketErrorText(error));
  ReportMessage(MSG_WARNING, 104, "%s", field.data(), page->Where());
  CopyPlaceholderText(out, cap, ViewOf(field));
}
