#include "message_listener.h"

#include <cstdio>

#include "core/report_text.h"
#include "extension_call.h"
#include "filter_context.h"

namespace {

ListenerOptions g_options;

// The notes of the request a record belongs to: the extension's call, or the connection
// whose filter context it is; none outside a request.
RequestNotes* NotesOf(const QUIVEX_RECORD& record) {
  if (record.pECB) return ExtensionCallNotes(record.pECB->ConnID);
  if (record.pfc) return ConnectionFilterContext::NotesOf(record.pfc);
  return nullptr;
}

NotedMessage MessageOf(const QUIVEX_RECORD& record) {
  NotedMessage m;
  m.kind = record.dwKind;
  m.id = record.iId;
  m.text = record.pszText ? record.pszText : "";
  m.page = record.pszPage ? record.pszPage : "";
  m.line = record.iLine;
  m.column = record.iColumn;
  return m;
}

void Listen(const QUIVEX_RECORD* record) {
  if (!record || record->cbSize < sizeof(QUIVEX_RECORD)) return;
  try {
    if (RequestNotes* notes = NotesOf(*record)) NoteRecord(*record, notes);
    const bool written = record->dwSink == QUIVEX_SINK_CONSOLE ||
                         record->dwSink == QUIVEX_SINK_STANDARD_ERROR;
    if (g_options.messagesToStandardError && record->dwRecord == QUIVEX_RECORD_MESSAGE &&
        !written) {
      const std::string line = ConsoleLineOf(MessageOf(*record));
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  } catch (...) {
    // Nothing may go back into the module; a note that found no memory is lost.
  }
}

}  // namespace

void InstallMessageListener(const Module& module, const ListenerOptions& options) {
  g_options = options;
  if (module.SetMessageListener) module.SetMessageListener(&Listen);
}

// The module's own console line (core/report_text.h), so that the two never differ.
std::string ConsoleLineOf(const NotedMessage& m) {
  char line[REPORT_TEXT_SIZE];
  const size_t n = ComposeConsoleLine(line, sizeof line, m.kind, m.id, m.text,
                                      m.page.empty() ? nullptr : m.page.c_str(),
                                      MessagePlace{m.line, m.column});
  return std::string(line, n);
}

void NoteRecord(const QUIVEX_RECORD& record, RequestNotes* notes) {
  if (record.pszPage && *record.pszPage) notes->page = record.pszPage;
  switch (record.dwRecord) {
    case QUIVEX_RECORD_MESSAGE:
      notes->messages.push_back(MessageOf(record));
      break;
    case QUIVEX_RECORD_INCLUDED_FILE:
      if (record.pszText) notes->includedFiles.emplace_back(record.pszText);
      break;
    case QUIVEX_RECORD_SCRIPT_STOPPED:
      notes->stopped = true;
      notes->stop = MessageOf(record);
      break;
    default:
      break;  // a record of a later module
  }
}
