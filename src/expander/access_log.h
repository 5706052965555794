#pragma once
// The access log of one visit: the visit's record and the LOG lines of its script are
// collected here and written to the page's .log file with one append under the page's
// lock when the expansion ends, so that no two visits' lines interleave.
class AccessLog;

// Adds the line name=value (CR/LF in either replaced, so no line can add records) after
// the visit's record. False when it cannot be kept.
bool AppendLogLine(AccessLog* log, const char* name, const char* value);
