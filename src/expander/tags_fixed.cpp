// Tags 1 to 10: product texts, administrator, host name and the first three server
// variables, which also fill the client address, referer and cookie fields.
#include "core/settings.h"
#include "expander/expansion_steps.h"
#include "expander/page_config.h"
#include "expander/product_anchors.h"
#include "expander/tag_table.h"
#include "platform/text.h"

namespace {

// A server-variable tag whose value, cut to the field, is also kept in that field.
template <size_t N>
void AddFetchedServerVariableTag(PageContext* page, const char* tag, const char* variable,
                                 const char* def, std::array<char, N>* field) {
  char value[TAG_VALUE_SIZE];
  bool supplied = FetchServerValue(*page, variable, def, value, sizeof value);
  AddClientTag(page, tag, value, supplied);
  if (field) CopyText(*field, value);
}

}  // namespace

void AddFixedTags(PageContext* page) {
  // The command delimiters are needed first: client values are escaped against them.
  LoadPageConfigFile(page);
  TagTable* table = &page->tags;
  AddTag(table, "%%", "%");
  AddTag(table, "%QuivexAuthor%", AuthorLine());
  AddTag(table, "%QuivexVer%", VersionAnchor());
  AddTag(table, "%QuivexLogo%", LogoAnchor());
  AddTag(table, "%AdminEmail%", ViewOf(g_Settings.AdminEmail));
  AddTag(table, "%AdminName%", ViewOf(g_Settings.AdminName));
  AddTag(table, "%HOSTNAME%", ViewOf(g_Settings.HostName));
  AddFetchedServerVariableTag(page, "%REMOTE_ADDR%", "REMOTE_ADDR", "<Unknown IP address>",
                              &page->cClientAddress);
  AddFetchedServerVariableTag(page, "%HTTP_REFERER%", "HTTP_REFERER", "<Unknown referer>",
                              &page->cReferer);
  AddFetchedServerVariableTag(page, "%HTTP_COOKIE%", "HTTP_COOKIE", "", &page->cCookie);
}
