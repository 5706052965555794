#pragma once
// The extension's page for a request that produced no output: the title, a message and
// the request's values from the control block, every value HTML-escaped (they come from
// the client).
#include <string>
#include <string_view>

#include "platform/isapi.h"

std::string BuildDiagnosticPage(std::string_view title, std::string_view message,
                                const EXTENSION_CONTROL_BLOCK& ecb);

// &, <, >, " and ' as character references.
void AppendHtmlEscaped(std::string* out, std::string_view text);
