#pragma once
// The extension's page for a page that is there but whose expansion produced no output:
// the title, a message and the request's values from the control block, every value
// HTML-escaped (they come from the client).
#include <string>
#include <string_view>

#include "platform/isapi.h"

// What the page shows of the request. A visitor who is not on this machine sees neither
// the page's file path (lpszPathTranslated) nor what the request carried (the query
// string, the posted body): their rows stay, with HIDDEN_VALUE in place of the value.
enum class RequestDetail { Whole, Public };
constexpr const char* HIDDEN_VALUE = "(shown only to a local visitor)";

std::string BuildDiagnosticPage(std::string_view title, std::string_view message,
                                const EXTENSION_CONTROL_BLOCK& ecb, RequestDetail detail);

