#pragma once
// The process user's private temporary directory.
#include <cstddef>

// Gives a directory that belongs to the process's user and no one else ($XDG_RUNTIME_DIR/
// quivex, else $TMPDIR or /tmp followed by quivex-<uid>), created with mode 0700 when
// missing and refused when another user owns it or others may write to it. The path ends
// with '/'. False, and an empty text, when no such directory can be had.
bool GetPrivateTempDir(char* out, size_t cap);
