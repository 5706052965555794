#pragma once
// Pages that the filter leaves alone, remembered by the version of their file. Whether a
// page is expanded at all depends on its text (the control tag and its " expand" or
// " noexpand") and on the settings, which are fixed for the life of the process; a page
// that is not expanded is sent as it is, with nothing counted or logged. So once the text
// of a file version has been read and found not to be expanded, the same version need not
// be read and searched again: a request for it ends where the search would have ended.
//
// A version is remembered only when the file had been left unchanged for a while before it
// was read (FileVersion::settled), so that an edit made in the same clock tick cannot hide
// behind equal times. A page whose file changes in any way (bytes, size, permissions,
// replaced by another file) has another version and is read again.
//
// A fixed table, shared by every thread without locks: each place is written under its own
// sequence count, and a reader that meets a place being written takes it as unknown.
#include <cstdint>

#include "platform/files.h"

// True when this version of a page file was read before, with the same ExpandByDefault
// setting, and found not to be expanded.
bool IsKnownUnexpanded(const FileVersion& version, int32_t expandByDefault);

// Remembers a settled version as not expanded under that setting; an unsettled one, or one
// without a file index, is not remembered.
void RememberUnexpanded(const FileVersion& version, int32_t expandByDefault);
