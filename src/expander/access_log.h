#pragma once
// The access log of one visit: the visit's record is written when the visit is recorded,
// before its script runs; the LOG lines of the script are collected here and written with
// one append under the log's lock when the expansion ends, after the record when it is
// still the last one in the file, else after a repeated section line of the visit's
// number, so that they always stand in a section of their own visit.
class AccessLog;

// Adds the line name=value (CR/LF in either replaced, so no line can add records) for the
// visit's section. False when it cannot be kept.
bool AppendLogLine(AccessLog* log, const char* name, const char* value);
