#pragma once
// Which files a web server may send to a client or hand to the module as a page.
//
// Beside every page the module keeps its side files: the page's configuration and
// counters (.ini), its access log (.log: every visitor's address, browser, referer and
// cookie) and its error file (.err). The response-header side files (.tmp) live in the
// module's temporary directory, and every atomic replace of an INI file first writes a
// hidden copy beside it (".page.ini.Ab12Cd"); on Windows the INI writes keep their locks
// in a hidden, empty "Quivex.lck" in the directory of the file they change. None of these
// is ever sent to a client or run as a page, whatever URL names it.
//
// The rule is decided on the file itself, never on the text that names it: the file is
// opened, and the name of what was opened decides, after ".", "..", repeated and trailing
// '/' and symbolic links anywhere in the path (a link's target is judged by its own name,
// however the link is called). A host calls one of two functions with the path that it
// has mapped a request to:
//
//   OpenServedFile   when the host reads the file itself to send it: opens it for
//                    reading, and the file that was opened is the one that was judged
//                    (a link swapped in between the check and the open cannot win).
//   CheckServedFile  when the host hands the path to the module, which opens it by name.
//
// Whether the path lies inside the document root is the host's own check, made before.
// Plain C++ and POSIX calls, no state: safe from any thread. On Windows only the name rule
// is here; the host names the file it opened with GetFinalPathNameByHandle.
#include <string>
#include <string_view>

namespace quivex {

enum class ServedFile {
  Allowed,     // a regular file that is no side file
  SideFile,    // the real file, or the name that a missing one would have, is a side file
  Missing,     // nothing there (the module may still be handed the path: a fallback page
               // can stand in for a missing one)
  NotRegular,  // a directory, device, pipe or socket, or a loop of links
};

#ifndef _WIN32
// Judges the file that path names. realPath, when given, gets the real path that was
// judged (the path as given when nothing was there to resolve).
ServedFile CheckServedFile(const char* path, std::string* realPath = nullptr);

// Opens the file that path names for reading when it may be sent: *fd gets a descriptor
// (close-on-exec; the open never waits on a pipe) of a regular file that is no side file,
// which the caller closes. With any other verdict *fd is -1.
ServedFile OpenServedFile(const char* path, int* fd);

// What the judgement's own look at an opened file saw, so that a host needs no second one.
struct OpenedFileFacts {
  unsigned long long size = 0, device = 0, inode = 0;
  long long modifiedNs = 0;  // since 1970
};
// OpenServedFile, and the facts of the file it opened (filled when it is Allowed).
ServedFile OpenServedFile(const char* path, int* fd, OpenedFileFacts* facts);
#endif  // _WIN32: a host opens the file itself and judges the name of its final path

// The name rule alone, for a file name without its directory: the extension ".ini",
// ".log", ".err" or ".tmp" in any case, the hidden temporary copy of such a file, or the
// lock file "Quivex.lck" in any case.
bool IsSideFileName(std::string_view name);

}  // namespace quivex
