#include "message_listener.h"

#include <cstdio>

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

char KindLetter(uint32_t kind) {
  switch (kind & 0xFFFF) {
    case 1: return 'E';
    case 2: return 'W';
    case 4: return 'I';
    default: return 'U';
  }
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

void InstallMessageListener(const Module& module, const ListenerOptions& options) {
  g_options = options;
  if (module.SetMessageListener) module.SetMessageListener(&Listen);
}

std::string ConsoleLineOf(const NotedMessage& m) {
  std::string line;
  if (!m.page.empty()) {
    line = OneLine(m.page);
    if (m.line > 0) {
      line += ':' + std::to_string(m.line);
      if (m.column > 0) line += ':' + std::to_string(m.column);
    }
    line += ": ";
  }
  char id[24];
  std::snprintf(id, sizeof id, "%c%03i ", KindLetter(m.kind), m.id);
  line += id;
  line += OneLine(m.text);
  // The module's console lines are at most 1023 characters with their line feed.
  if (line.size() > 1022) line.resize(1022);
  line += '\n';
  return line;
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
