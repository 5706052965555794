#pragma once
// quivex serve --dev: an expanded page that gave messages, or whose script stopped early,
// is sent with a panel of them and of what quivex lint finds on it (dev_panel.h); every
// expanded page sent to a GET reloads itself when a file it was made from changes
// (dev_reload.h). The reload script and the event streams live under a reserved path
// that only --dev serves, and that is never a file of the site.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dev_reload.h"
#include "file_watch.h"
#include "http_request.h"
#include "request_notes.h"
#include "response.h"

// The reserved path's first segment: "/.quivex-dev/...".
constexpr const char* DEV_RESERVED_SEGMENT = ".quivex-dev";

class DevMode {
 public:
  // root: the document root's real path (no trailing separator); registryFile: the
  // registry file the module reads ("" where there is none).
  DevMode(std::string root, std::string registryFile);

  // Whether the decoded, resolved URL path (request->urlPath) is the reserved path's: its
  // first segment is DEV_RESERVED_SEGMENT in any letter case, or it leads to whatever the
  // root holds under that name, however it is spelt.
  bool IsReserved(const std::string& urlPath) const;
  // The answer for a reserved path: the reload script, a view's event stream, else 404.
  std::unique_ptr<Response> AnswerReserved(const HttpRequest& request, bool head,
                                           bool keepAlive);

  // The response of an expansion with the panel (when the notes hold messages or a stop)
  // and, for a GET, the reload script after the page's own markup. Anything other than
  // an HTML body is left as it is.
  std::unique_ptr<Response> Decorate(std::unique_ptr<Response> response,
                                     const HttpRequest& request, const RequestNotes& notes,
                                     bool head);

 private:
  std::string PanelFor(const std::string& page, const RequestNotes& notes);
  std::vector<ViewFile> ViewOf(const std::string& page, const RequestNotes& notes) const;
  std::string ShownPath(const std::string& page) const;

  const std::string root_;
  const std::string registryFile_;
  FileWatcher watcher_;
  ReloadHub hub_;
  std::mutex lintMutex_;  // the checker runs one page at a time
};
