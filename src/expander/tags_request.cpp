// Tag 16 (REMOTE_HOST) and tags 17 to 42: server variables, the last visit's record, the
// page file's date, the current date and time, and the client.
#include "expander/date_format.h"
#include "expander/expansion_steps.h"
#include "expander/tag_table.h"
#include "platform/text.h"

namespace {

// Server-variable tags 17 to 30 with their defaults.
struct ServerVariableTag {
  const char* tag;
  const char* variable;
  const char* def;
};
constexpr ServerVariableTag kServerVariableTags[] = {
    {"%SERVER_SOFTWARE%", "SERVER_SOFTWARE", "<Unknown server software>"},
    {"%CONTENT_LENGTH%", "CONTENT_LENGTH", " "},
    {"%CONTENT_TYPE%", "CONTENT_TYPE", " "},
    {"%GATEWAY_INTERFACE%", "GATEWAY_INTERFACE", " "},
    {"%PATH_INFO%", "PATH_INFO", " "},
    {"%PATH_TRANSLATED%", "PATH_TRANSLATED", " "},
    {"%QUERY_STRING%", "QUERY_STRING", " "},
    {"%REMOTE_USER%", "REMOTE_USER", "<Anonymous>"},
    {"%REQUEST_METHOD%", "REQUEST_METHOD", " "},
    {"%SCRIPT_NAME%", "SCRIPT_NAME", " "},
    {"%SERVER_NAME%", "SERVER_NAME", " "},
    {"%SERVER_PORT%", "SERVER_PORT", " "},
    {"%SERVER_PROTOCOL%", "SERVER_PROTOCOL", " "},
    {"%HTTP_ACCEPT%", "HTTP_ACCEPT", " "},
};

// Tags 31 to 35: the record of the last counted visit in [LastAccess].
struct LastAccessTag {
  const char* tag;
  const char* key;
  const char* def;
  size_t capacity;  // of the stored value, terminator included
};
constexpr LastAccessTag kLastAccessTags[] = {
    {"%LastAccessDate%", "cDate", "<Unknown date>", 128},
    {"%LastAccessTime%", "cTime", "<Unknown time>", 128},
    {"%LastClientIPAddress%", "cIP", "<Unknown IP address>", 128},
    {"%LastClientHost%", "cHost", "<Unknown host>", 128},
    {"%LastClientBrowser%", "cBrowser", "<Unknown browser>", 256},
};

// A server-variable tag fetched now, its value (cut to the field) also kept in field.
void AddFetchedServerVariableTag(PageContext* page, const char* tag, const char* variable,
                                 const char* def, char* field, size_t fieldCap) {
  char value[TAG_VALUE_SIZE];
  bool supplied = FetchServerValue(*page, variable, def, value, sizeof value);
  AddClientTag(page, tag, value, supplied);
  CopyText(field, fieldCap, value);
}

// Reads the stored record under the counter lock when this visit holds it (so it is the
// visit just before this one), else from the configuration read at the start.
void ReadLastAccess(const PageContext& page, const LastAccessTag& t, char* out) {
  if (page.counterLock)
    page.counterLock->ReadString("LastAccess", t.key, t.def, out, t.capacity);
  else
    page.config.ReadString("LastAccess", t.key, t.def, out, t.capacity);
}

void AddFormattedTime(PageContext* page, const char* tag, const char* format, const std::tm& t,
                      char* field, size_t fieldCap) {
  char text[128];
  FormatDateTime(text, sizeof text, format, t);
  AddTag(&page->tags, tag, text);
  if (field) CopyText(field, fieldCap, text);
}

}  // namespace

void AddRemoteHostTag(PageContext* page) {
  AddFetchedServerVariableTag(page, "%REMOTE_HOST%", "REMOTE_HOST", "<Unknown host>",
                       page->cClientHost.data(), page->cClientHost.size());
}

void AddRequestTags(PageContext* page) {
  if (page->bJustCount) return;
  // Fetched when the page first uses one (most pages use few of them).
  for (const ServerVariableTag& t : kServerVariableTags)
    AddServerVariableTag(page, t.tag, t.variable, t.def);

  for (const LastAccessTag& t : kLastAccessTags) {
    char value[256];
    ReadLastAccess(*page, t, value);
    // A stored value came from an earlier visitor; the default is the module's own text.
    AddClientTag(page, t.tag, value, std::string_view(value) != t.def);
  }

  std::tm fileTime = MakeBrokenDownTime(FileTimeToLocal(page->pageLastWriteTime));
  AddFormattedTime(page, "%LastFileUpdateDate%", page->cDateFormat.data(), fileTime, nullptr, 0);
  AddFormattedTime(page, "%LastFileUpdateTime%", page->cTimeFormat.data(), fileTime, nullptr, 0);
  AddFormattedTime(page, "%CurrentAccessDate%", page->cDateFormat.data(), page->tmNow,
                   page->cDate.data(), page->cDate.size());
  AddFormattedTime(page, "%CurrentAccessTime%", page->cTimeFormat.data(), page->tmNow,
                   page->cTime.data(), page->cTime.size());

  const bool addressSupplied = ViewOf(page->cClientAddress) != "<Unknown IP address>";
  AddClientTag(page, "%CurrentClientIPAddress%", ViewOf(page->cClientAddress), addressSupplied);

  char agent[TAG_VALUE_SIZE];
  bool agentSupplied =
      FetchServerValue(*page, "HTTP_USER_AGENT", "<Unknown browser>", agent, sizeof agent);
  AddClientTag(page, "%HTTP_USER_AGENT%", agent, agentSupplied);
  CopyText(page->cBrowser, agent);
  AddClientTag(page, "%CurrentClientBrowser%", ViewOf(page->cBrowser), agentSupplied);
}
