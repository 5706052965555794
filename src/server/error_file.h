#pragma once
// The page's error file (.err): one section per visit, named by the visit's access
// counter, one key per message kind and id ("E203"). Each message is written into the
// file's last section, so a visit costs the same whatever the file's size; the file is
// one of the page's side files, so a symlink in its place is refused.

// Writes key=text into the visit's section. limitKb is the page's log size limit in
// kilobytes (0: none): a file that holds more is zapped first, as the access log is, and
// starts anew with information 10 and then this message.
void WriteErrorFileMessage(const char* errFile, int section, const char* key, const char* text,
                           int limitKb);
