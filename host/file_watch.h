#pragma once
// What tells quivex serve --dev that files may have changed: the directories of the files
// that expanded pages were made from are watched (inotify, in system_posix.cpp), and a
// count goes up whenever something in them changes. The reload check then looks at its
// own files. Without a system watch (Windows: file_watch_poll.cpp; inotify out of
// watches) the count goes up as time passes, so that the check looks every half second.
#include <cstdint>
#include <memory>
#include <string>

class FileWatcher {
 public:
  FileWatcher();
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Watches the directory that holds file (once for each directory).
  void WatchDirectoryOf(const std::string& file);
  // Grows when something in a watched directory changed since it was last asked.
  uint64_t Generation();

  struct State;

 private:
  std::unique_ptr<State> state_;
};
