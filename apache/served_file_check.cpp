#include "served_file_check.h"

#include <apr_strings.h>

#include <string>

#include "apache_module.h"
#include "host/common/served_file.h"

int JudgeServedFile(request_rec* r, const char* path, ServedUse use, const char** realPath) {
  *realPath = nullptr;
  std::string real;
  quivex::ServedFile verdict = quivex::CheckServedFile(path, &real);
  bool refused = verdict == quivex::ServedFile::SideFile ||
                 (use == ServedUse::Page && verdict == quivex::ServedFile::NotRegular);
  if (refused) {
    ap_log_rerror(APLOG_MARK, APLOG_INFO, 0, r, "%s is %s: not served", path,
                  verdict == quivex::ServedFile::SideFile ? "a side file of a page"
                                                          : "no regular file");
    return HTTP_NOT_FOUND;
  }
  if (verdict == quivex::ServedFile::Allowed)
    *realPath = apr_pstrmemdup(r->pool, real.data(), real.size());
  return OK;
}
