#pragma once
// The reload of quivex serve --dev: each expanded page sent to a browser carries a small
// script that opens an event stream for its view (the files the page was made from, as
// they were: the page, its .ini, the files it included, the registry file); the stream
// says "reload" once one of them has changed, and the page reloads itself. A visit
// rewrites the page's .ini (the last access, the log's start date): those keys are not
// looked at, and what an expansion itself wrote into a .ini or the registry (a script's
// WRITEINIORREG) counts as no change either, so that reloads never call each other.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file_watch.h"
#include "response.h"

struct ViewFile {
  std::string path;
  bool writtenByVisits = false;  // a .ini or the registry file: the server writes it too
};

// What a file is now, as far as a view cares: whether it is there, and a fingerprint of
// its stamp (size, modification time) or, for a file the server writes, of what in it a
// visit does not write.
struct ViewFileState {
  bool exists = false;
  uint64_t fingerprint = 0;
  bool operator==(const ViewFileState&) const = default;
};
ViewFileState StateOfViewFile(const ViewFile& file);

// The text of a page's .ini as a reload compares it: without its [LastAccess] section and
// the cStartDate key of [Log], which every visit writes, and without blank lines and the
// headers of sections left empty.
std::string IniWithoutVisitKeys(const std::string& text);

class ReloadHub {
 public:
  static constexpr size_t MAX_VIEWS = 512;  // the oldest view is forgotten past it

  explicit ReloadHub(FileWatcher* watcher);

  // After an expansion: the .ini and registry files of its view as it left them, so that
  // what it wrote there changes no view.
  void NoteExpansion(const std::vector<ViewFile>& files);
  // A view of these files as they are now; its token, for the page's script.
  std::string Register(const std::vector<ViewFile>& files);
  // Whether the view of token is out of date; *which names the file that changed. A
  // token the hub does not know (the server started anew, or forgot it) is out of date.
  bool Changed(const std::string& token, std::string* which);

 private:
  struct View {
    std::vector<ViewFile> files;
    std::vector<ViewFileState> states;
    uint64_t generation = 0;
  };

  FileWatcher* const watcher_;
  std::mutex mutex_;
  std::map<std::string, View> views_;
  std::deque<std::string> order_;  // of registration, for forgetting
  std::map<std::string, ViewFileState> leftByExpansions_;
  std::string tokenPrefix_;  // another one in every run of the server
  uint64_t nextToken_ = 0;
};

// The reload script, served at the development mode's reserved path.
extern const char* const RELOAD_SCRIPT;

// The event stream of one view: a comment line now and then so that the connection stays,
// and "event: reload" once the view is out of date, which ends it. It waits for events
// (Response::waitsForEvents): the session asks it again every so often.
std::unique_ptr<Response> MakeReloadEventStream(ReloadHub* hub, std::string token);
