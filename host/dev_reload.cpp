/*
 * Tells an open page when a file it was made from has changed. Register stores a snapshot of a
 * view's files under a token; the page's script opens an event stream with that token, and later
 * Produce calls ask Changed whether the snapshot still holds. The watcher's generation number lets
 * Changed skip reading files while nothing has moved. Files that visits rewrite are compared
 * without their visit keys and against the state the last expansion left, so a visit's own writing
 * is not taken for an edit.
 */
#include "dev_reload.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "http_dates.h"
#include "server_variables.h"

namespace {

// FNV-1a, 64 bits: a fingerprint, not a defence.
uint64_t Fingerprint(std::string_view text, uint64_t hash = 14695981039346656037ull) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

constexpr auto kPingPeriod = std::chrono::seconds(15);

class ReloadEventStream final : public Response {
 public:
  ReloadEventStream(ReloadHub* hub, std::string token) : hub_(hub), token_(std::move(token)) {
    waitsForEvents = true;
    closeAfter = true;
    headerBlock = std::string("HTTP/1.1 200 OK\r\nServer: ") + SERVER_SOFTWARE +
                  "\r\nDate: " + std::string(HttpDateNow()) +
                  "\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                  "Connection: close\r\n\r\n";
  }

  bool Produce(std::string* out, size_t) override {
    const auto now = std::chrono::steady_clock::now();
    // The first call sends the headers and a retry field, which sets the browser's reconnection
    // wait to 1000 ms; the files are not compared until the next call.
    if (!started_) {
      started_ = true;
      lastPing_ = now;
      *out += headerBlock;
      *out += "retry: 1000\n\n";
      return true;
    }
    std::string which;
    if (hub_->Changed(token_, &which)) {
      for (char& c : which)
        if (c == '\n' || c == '\r') c = ' ';
      const std::string event = "event: reload\ndata: " + which + "\n\n";
      *out += event;
      bodyBytes += event.size();
      return false;
    }
    if (now - lastPing_ >= kPingPeriod) {  // also finds a client that went away
      lastPing_ = now;
      *out += ": still here\n\n";
    }
    return true;
  }

 private:
  ReloadHub* const hub_;
  const std::string token_;
  bool started_ = false;
  std::chrono::steady_clock::time_point lastPing_;
};

}  // namespace

// Blank lines and sections left with no lines vanish, so "[Log]\ncStartDate=x" gives "", and with
// a further line "A=1" it gives "[Log]\nA=1\n". The result is for comparing, not for writing back.
std::string IniWithoutVisitKeys(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  std::string_view section;
  std::string_view header;  // a section's line, kept once a line of it is
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    const std::string_view trimmed = Trimmed(line);
    at = end + 1;
    if (trimmed.empty()) continue;
    if (trimmed.front() == '[') {
      const size_t close = trimmed.find(']');
      section = Trimmed(trimmed.substr(1, close == std::string_view::npos ? trimmed.npos : close - 1));
      header = line;
      continue;
    }
    if (EqualNoCase(section, "LastAccess")) continue;
    if (EqualNoCase(section, "Log")) {
      const size_t eq = trimmed.find('=');
      if (eq != std::string_view::npos && EqualNoCase(Trimmed(trimmed.substr(0, eq)), "cStartDate"))
        continue;
    }
    if (!header.empty()) {
      kept.append(header);
      kept += '\n';
      header = {};
    }
    kept.append(line);
    kept += '\n';
  }
  return kept;
}

ViewFileState StateOfViewFile(const ViewFile& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  ViewFileState state;
  const fs::file_status status = fs::status(file.path, ec);
  if (ec || !fs::exists(status)) return state;
  state.exists = true;
  if (file.writtenByVisits) {
    std::string text;
    // The content is read because a visit changes size and time too; a rewrite that touched
    // nothing but visit keys gives the same fingerprint as before.
    if (ReadWhole(file.path, &text)) state.fingerprint = Fingerprint(IniWithoutVisitKeys(text));
    return state;
  }
  const auto size = fs::is_regular_file(status) ? fs::file_size(file.path, ec) : 0;
  const auto time = fs::last_write_time(file.path, ec).time_since_epoch().count();
  const std::string stamp = std::to_string(size) + "/" + std::to_string(time);
  state.fingerprint = Fingerprint(stamp);
  return state;
}

ReloadHub::ReloadHub(FileWatcher* watcher) : watcher_(watcher) {
  std::random_device random;
  // Two 32-bit draws fill the prefix, printed as 16 hex digits. It keeps a token from an earlier
  // run apart from a new one with the same counter number.
  const uint64_t prefix = (uint64_t(random()) << 32) ^ random();
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(prefix));
  tokenPrefix_ = text;
}

void ReloadHub::NoteExpansion(const std::vector<ViewFile>& files) {
  std::vector<std::pair<std::string, ViewFileState>> left;
  for (const ViewFile& file : files)
    if (file.writtenByVisits) left.emplace_back(file.path, StateOfViewFile(file));
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [path, state] : left) leftByExpansions_[path] = state;
}

std::string ReloadHub::Register(const std::vector<ViewFile>& files) {
  View view;
  view.files = files;
  for (const ViewFile& file : files) {
    view.states.push_back(StateOfViewFile(file));
    watcher_->WatchDirectoryOf(file.path);
  }
  view.generation = watcher_->Generation();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string token = tokenPrefix_ + "-" + std::to_string(++nextToken_);
  views_.emplace(token, std::move(view));
  order_.push_back(token);
  // The oldest views go first. A page whose view was dropped is told to reload when its stream
  // next asks, and the reloaded page registers anew.
  while (order_.size() > MAX_VIEWS) {
    views_.erase(order_.front());
    order_.pop_front();
  }
  return token;
}

bool ReloadHub::Changed(const std::string& token, std::string* which) {
  // Read before the files are looked at: a change noticed during the comparison carries a later
  // number, so the next call compares again.
  const uint64_t generation = watcher_->Generation();
  // The lock stays through the file reads because view refers into views_, and Register may erase
  // from it.
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = views_.find(token);
  if (found == views_.end()) {
    *which = "(a view this server does not know)";
    return true;
  }
  View& view = found->second;
  if (view.generation == generation) return false;
  view.generation = generation;
  for (size_t k = 0; k < view.files.size(); ++k) {
    const ViewFile& file = view.files[k];
    const ViewFileState now = StateOfViewFile(file);
    if (now == view.states[k]) continue;
    if (file.writtenByVisits) {
      auto left = leftByExpansions_.find(file.path);
      // Two open pages can share a registry file. When a visit to one rewrites it, the new state
      // equals what NoteExpansion recorded and the other page's view adopts it; without this their
      // reloads could set each other off. An edit that differs from the record still reloads.
      if (left != leftByExpansions_.end() && left->second == now) {
        view.states[k] = now;  // an expansion wrote it
        continue;
      }
    }
    *which = file.path;
    return true;
  }
  return false;
}

// currentScript is null once the script has run, so it is read at once and not in the handler. The
// events path repeats DEV_RESERVED_SEGMENT and must change with it. events.close comes before the
// reload so that EventSource does not reconnect when the server ends the stream.
const char* const RELOAD_SCRIPT =
    "// quivex serve --dev: reloads this page when a file it was made from changes.\n"
    "(function () {\n"
    "  var me = document.currentScript;\n"
    "  var view = me && me.getAttribute('data-view');\n"
    "  if (!view || !window.EventSource) return;\n"
    "  var events = new EventSource('/.quivex-dev/events?view=' + encodeURIComponent(view));\n"
    "  events.addEventListener('reload', function () {\n"
    "    events.close();\n"
    "    location.reload();\n"
    "  });\n"
    "})();\n";

// The token is not checked here: an unknown one yields a stream whose second Produce sends the
// reload. hub must outlive the stream, which keeps the bare pointer.
std::unique_ptr<Response> MakeReloadEventStream(ReloadHub* hub, std::string token) {
  return std::make_unique<ReloadEventStream>(hub, std::move(token));
}
