// The registry file: where it lives, reading it when it changes, creating it, writing it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/eventlog.h"
#include "platform/file_identity.h"
#include "platform/locked_update.h"
#include "platform/registry.h"
#include "platform/registry_document.h"
#include "platform/text.h"

namespace {

// The source is a function static, so it is registered at the first report and then reused for the
// life of the process.
void ReportToEventLog(const char* text) {
  static EventSource source = RegisterEventSourceNamed("Quivex");
  ReportEventText(source, 2, 0, text);
}

// One instance serves the whole process. Its fields are read and written with mutex held; file
// creation, locked updates and sink calls run without it.
struct RegistryFileState {
  std::mutex mutex;
  // A deque does not move its elements on push_back, so the c_str() pointers given to callers
  // survive later path changes. In a vector a reallocation would move short strings and leave
  // those pointers dangling.
  std::deque<std::string> paths;  // every path handed out stays valid for the process
  std::string path;
  bool loaded = false;
  // Identity of the file that doc was parsed from; CurrentRegistry compares it with the file on
  // disk.
  FileIdentity id;
  std::shared_ptr<const RegistryDocument> doc;
  std::unordered_set<std::string> reported;  // malformed lines already reported
  void (*sink)(const char*) = ReportToEventLog;
  bool readOnly = false;
};

RegistryFileState& State() {
  static RegistryFileState state;
  return state;
}

// A relative or empty XDG_CONFIG_HOME is passed over. With HOME=/srv/web the result is
// /srv/web/.config/quivex/registry.reg; without HOME the password entry is asked, then /tmp is
// used.
std::string DefaultRegistryPath() {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/quivex/registry.reg";
  const char* home = getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.config/quivex/registry.reg";
}

std::string WantedPath() {
  const char* named = getenv("QUIVEX_REGISTRY");
  return named && *named ? std::string(named) : DefaultRegistryPath();
}

// Follows a change of $QUIVEX_REGISTRY; caller holds the mutex.
const std::string& PathLocked(RegistryFileState& s) {
  std::string wanted = WantedPath();
  // Only the newest path is compared, so switching from A to B and back stores A twice. Dropping
  // doc here keeps the old file's content from being served under the new path.
  if (s.paths.empty() || s.paths.back() != wanted) {
    s.paths.push_back(wanted);
    s.path = wanted;
    s.loaded = false;
    s.doc.reset();
  }
  return s.paths.back();
}

// mkdir -p for the file's directory; new directories are private to the user.
void MakeParentDirectories(const std::string& path) {
  // The search starts at 1 to skip the leading slash, and the part after the last slash is never
  // made: /a/b/r.reg makes /a and /a/b. An existing directory makes mkdir fail, so its result is
  // not used.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
}

bool CreateDefaultFile(const std::string& path) {
  MakeParentDirectories(path);
  LockedUpdate update;
  std::string text;
  // The content is read under the update lock, so of two processes that both found no file, the
  // second sees the first one's text and keeps it.
  if (!update.Acquire(path.c_str()) || !update.Read(&text)) return false;
  if (!text.empty()) return true;  // another process made it first
  return update.Replace(DefaultRegistryText(), true);
}

// Parses text as the version id of the file; gives the messages still to report.
void AdoptLocked(RegistryFileState& s, const FileIdentity& id, std::string_view text,
                 std::vector<std::string>* messages) {
  std::vector<RegistryMalformedLine> malformed;
  s.doc = ParseRegistryText(text, &malformed);
  s.id = id;
  s.loaded = true;
  for (const RegistryMalformedLine& m : malformed) {
    // Keyed by the line's text, not its number, so a line that moves after an edit is not reported
    // again. Once 4096 texts are held, further malformed lines go unreported, which bounds the
    // memory.
    if (s.reported.size() >= 4096 || !s.reported.insert(m.text).second) continue;
    char message[512];
    FormatText(message, sizeof message, "Registry file '%s', line %zu: malformed line skipped",
               s.path.c_str(), m.line);
    messages->push_back(message);
  }
}

// Called with the mutex released, since a sink that calls back into the registry would otherwise
// deadlock on it.
void Emit(void (*sink)(const char*), const std::vector<std::string>& messages) {
  if (!sink) return;
  for (const std::string& m : messages) sink(m.c_str());
}

std::shared_ptr<const RegistryDocument> EmptyRegistry() {
  static const auto empty = ParseRegistryText("", nullptr);
  return empty;
}

}  // namespace

// The registry that a missing file stands for in read-only use: the file as it would be
// created.
std::shared_ptr<const RegistryDocument> DefaultRegistry() {
  static const auto defaults = ParseRegistryText(DefaultRegistryText(), nullptr);
  return defaults;
}

void SetRegistryReadOnly(bool readOnly) {
  RegistryFileState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.readOnly = readOnly;
}

bool RegistryIsReadOnly() {
  RegistryFileState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.readOnly;
}

void SetRegistryWarningSink(void (*sink)(const char* text)) {
  RegistryFileState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.sink = sink ? sink : ReportToEventLog;
}

const char* RegistryFilePath() {
  RegistryFileState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  // The pointer comes from the paths deque, not from s.path, which is overwritten when the path
  // changes.
  return PathLocked(s).c_str();
}

std::shared_ptr<const RegistryDocument> CurrentRegistry() {
  RegistryFileState& s = State();
  std::unique_lock<std::mutex> hold(s.mutex);
  // A copy, because the path is still needed while the mutex is released below.
  std::string path = PathLocked(s);
  FileIdentity now;
  if (!IdentityOfPath(path.c_str(), &now)) {
    if (s.readOnly) return DefaultRegistry();
    hold.unlock();
    if (!CreateDefaultFile(path) || !IdentityOfPath(path.c_str(), &now)) return EmptyRegistry();
    hold.lock();
    // While the mutex was free, another thread may have followed a changed $QUIVEX_REGISTRY. Going
    // on would cache this file's content under the other path.
    if (s.path != path) return EmptyRegistry();
  }
  if (s.loaded && s.id == now) return s.doc;

  std::string text;
  FileIdentity id;
  FILE* f = std::fopen(path.c_str(), "rbe");
  // The identity is taken from the open descriptor, not from the earlier path check. If the file
  // is replaced by a rename in between, id still belongs to the bytes that are read.
  bool ok = f && IdentityOfDescriptor(fileno(f), &id) && ReadWholeDescriptor(fileno(f), &text);
  if (f) std::fclose(f);
  if (!ok) return EmptyRegistry();
  std::vector<std::string> messages;
  AdoptLocked(s, id, text, &messages);
  // Both are copied under the mutex, as another thread may replace them once it is released.
  auto doc = s.doc;
  auto sink = s.sink;
  hold.unlock();
  Emit(sink, messages);
  return doc;
}

bool UpdateRegistry(bool (*edit)(const RegistryDocument& doc, const void* arg, std::string* out),
                    const void* arg) {
  std::string path;
  {
    RegistryFileState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.readOnly) return false;
    path = PathLocked(s);
  }
  FileIdentity before;
  if (!IdentityOfPath(path.c_str(), &before) && !CreateDefaultFile(path)) return false;

  LockedUpdate update;
  std::string text;
  // The edit works on text read under the lock, not on the cached document, so a change another
  // process has just made is not lost.
  if (!update.Acquire(path.c_str()) || !update.Read(&text)) return false;
  std::vector<RegistryMalformedLine> ignored;  // reported when the file is next read
  auto current = ParseRegistryText(text, &ignored);
  std::string changed;
  if (!edit(*current, arg, &changed)) return false;
  // An edit that changes nothing succeeds without replacing the file. The comparison uses the
  // decoded text, without any byte order mark.
  if (changed == current->text) return true;
  return update.Replace(changed, true);  // the registry is always flushed to disk
}
