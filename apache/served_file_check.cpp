/*
 * Turns the shared verdict on a file into an Apache status and logs each refusal.
 */
#include "served_file_check.h"

#include "apache_module.h"
#include "host/common/served_file.h"

int JudgeServedFile(request_rec* r, const char* path, ServedUse use, bool* regular) {
  quivex::ServedFile verdict = quivex::CheckServedFile(path);
  // Set before the refusal test, so the caller has it whatever status is returned.
  if (regular) *regular = verdict == quivex::ServedFile::Allowed;
  // NotRegular is refused for Page but passes for AnyFile, with *regular false.
  bool refused = verdict == quivex::ServedFile::SideFile ||
                 (use == ServedUse::Page && verdict == quivex::ServedFile::NotRegular);
  if (refused) {
    ap_log_rerror(APLOG_MARK, APLOG_INFO, 0, r, "%s is %s: not served", path,
                  verdict == quivex::ServedFile::SideFile ? "a side file of a page"
                                                          : "no regular file");
    return HTTP_NOT_FOUND;
  }
  return OK;
}
