#pragma once
// The host's listener for the module's records: each record goes to the notes of the
// request it belongs to (found from the filter context or the extension's control block
// the module passes), and, when asked, every message is written to standard error as one
// line, "page:line:column: E203 text", unless the module's debug console already wrote it.
#include <string>

#include "core/message_record.h"
#include "module.h"
#include "request_notes.h"

struct ListenerOptions {
  bool messagesToStandardError = false;  // --debug, --dev
};

// Hands the listener to the module (when it has the export). Once, before requests.
void InstallMessageListener(const Module& module, const ListenerOptions& options);

// The module's console line for a message (core/report_text.h gives the module's own).
std::string ConsoleLineOf(const NotedMessage& message);

// The record's notes into notes (the listener's work, for one record).
void NoteRecord(const QUIVEX_RECORD& record, RequestNotes* notes);
