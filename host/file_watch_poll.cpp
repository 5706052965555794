// The file watch of quivex serve --dev where the system gives none to this program
// (Windows): the count follows the clock, so that the reload check looks at its files
// every half second.
#include <chrono>
#include <mutex>

#include "file_watch.h"

namespace {
constexpr auto kPollPeriod = std::chrono::milliseconds(500);
}  // namespace

struct FileWatcher::State {
  std::mutex mutex;
  uint64_t generation = 0;
  std::chrono::steady_clock::time_point lastPoll{};
};

FileWatcher::FileWatcher() : state_(std::make_unique<State>()) {}

FileWatcher::~FileWatcher() = default;

void FileWatcher::WatchDirectoryOf(const std::string&) {}

uint64_t FileWatcher::Generation() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto now = std::chrono::steady_clock::now();
  if (now - state_->lastPoll >= kPollPeriod) {
    state_->lastPoll = now;
    ++state_->generation;
  }
  return state_->generation;
}
