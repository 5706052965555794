// The quivex program's system services on POSIX.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "file_watch.h"
#include "system.h"

// Puts POSIX calls behind one interface for paths, served files, clocks, output and the process's
// user. Path questions are free functions that keep nothing open, while a ServedFile owns one
// descriptor from a successful Open until Close, and Seek and Read work on it. BecomeUser is a
// chain of steps whose order matters. Failure comes back as a return value, such as false, null,
// "" or PathType::Missing.
const char* const MODULE_FILE_NAME = "libquivex.so";
const char NATIVE_SEPARATOR = '/';
// True lets IsOwnRealPath in host/url_mapping.cpp accept a path after checking its components for
// links, without calling realpath.
const bool SPELLING_IS_REAL_PATH = true;

std::string ExecutableDirectory() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, size_t(n));
  // Keeps the slash: "/opt/q/quivex" has its last one at 6, so erasing from 7 leaves "/opt/q/".
  dir.erase(dir.find_last_of('/') + 1);
  return dir;
}

void* LoadSharedLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, instead of at a
  // later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) *error = std::string("cannot load module: ") + dlerror();
  return handle;
}

void* FindLibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

bool IsNativeSeparator(char c) { return c == '/'; }

std::string ToNativePath(std::string_view urlPath) { return std::string(urlPath); }

void AppendNativePath(std::string* path, std::string_view urlPath) { path->append(urlPath); }

bool UrlPathNamesItself(std::string_view) { return true; }

static PathType TypeOfMode(mode_t mode) {
  // Only the lstat caller can get Link, since stat has already followed it.
  if (S_ISLNK(mode)) return PathType::Link;
  if (S_ISDIR(mode)) return PathType::Directory;
  return S_ISREG(mode) ? PathType::Regular : PathType::Other;
}

PathType TypeOfPath(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? TypeOfMode(st.st_mode) : PathType::Missing;
}

PathType TypeOfLinkAt(const std::string& path) {
  struct stat st;
  // A link that leads nowhere is Link here but Missing in TypeOfPath; MapToRoot needs that
  // difference to refuse it.
  return lstat(path.c_str(), &st) == 0 ? TypeOfMode(st.st_mode) : PathType::Missing;
}

bool RealPathOf(const std::string& path, std::string* real) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  *real = buffer;
  return true;
}

ServedFile::~ServedFile() { Close(); }

// The rule's own open: a regular file that is no side file, never waiting on a pipe.
quivex::ServedFile ServedFile::Open(const char* path) {
  Close();
  int fd = -1;
  quivex::OpenedFileFacts facts;  // the rule's own look at the file: no second fstat
  quivex::ServedFile verdict = quivex::OpenServedFile(path, &fd, &facts);
  if (verdict != quivex::ServedFile::Allowed) return verdict;
  handle_ = fd;
  size_ = uint64_t(facts.size);
  modifiedNs_ = int64_t(facts.modifiedNs);
  device_ = uint64_t(facts.device);
  inode_ = uint64_t(facts.inode);
  return verdict;
}

bool ServedFile::Seek(uint64_t offset) { return lseek(int(handle_), off_t(offset), SEEK_SET) >= 0; }

long long ServedFile::Read(char* buffer, size_t n) {
  ssize_t got;
  // A signal may interrupt the read before any byte arrives, so it is retried; 0 means end of
  // file.
  do got = read(int(handle_), buffer, n); while (got < 0 && errno == EINTR);
  return got;
}

void ServedFile::Close() {
  if (handle_ != kNone) close(int(handle_));
  // Resetting the handle lets the destructor run after an explicit Close without closing a
  // descriptor number that is in use again.
  handle_ = kNone;
}

bool BreakDownUtc(std::time_t t, std::tm* tm) { return gmtime_r(&t, tm) != nullptr; }

std::time_t UtcTimeOf(std::tm* tm) { return timegm(tm); }

// tm_gmtoff is in seconds east of UTC, so 7200 gives 120 minutes and -12600 gives -210.
bool BreakDownLocal(std::time_t t, std::tm* tm, long* offsetMinutes) {
  if (!localtime_r(&t, tm)) return false;
  *offsetMinutes = tm->tm_gmtoff / 60;
  return true;
}

bool StartProcessServices() { return true; }

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void* AllocatePages(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void FreePages(void* block, size_t bytes) { munmap(block, bytes); }

namespace {

bool Failed(const char* step, std::string* error) {
  *error = std::string(step) + " failed: " + std::strerror(errno);
  return false;
}

}  // namespace

bool RunsAsRoot() { return geteuid() == 0; }

bool BecomeUser(const std::string& name, std::string* error) {
  errno = 0;
  struct passwd* pw = getpwnam(name.c_str());
  if (!pw) {
    *error = "--user " + name + ": no such user";
    return false;
  }
  // getpwnam returns shared storage that a later lookup may overwrite, so the needed fields are
  // copied.
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  const std::string home = pw->pw_dir ? pw->pw_dir : "/";
  if (!RunsAsRoot()) {
    if (getuid() == uid && geteuid() == uid) return true;  // already that user
    *error = "--user " + name + ": only root can change the user";
    return false;
  }
  // The groups first: once the user is changed, they can no longer be changed.
  if (setgroups(1, &gid) != 0) return Failed("setgroups", error);
  if (setgid(gid) != 0) return Failed("setgid", error);
  if (setuid(uid) != 0) return Failed("setuid", error);
  if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid) {
    *error = "--user " + name + ": the user did not change";
    return false;
  }
  // Regaining root must fail; success means that a saved id survived. For uid 0 the test would
  // mean nothing.
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    *error = "--user " + name + ": root could be taken back";
    return false;
  }
  setenv("HOME", home.c_str(), 1);
  setenv("USER", name.c_str(), 1);
  setenv("LOGNAME", name.c_str(), 1);
  return true;
}

bool UseRegistryFile(const std::string& file, std::string*) {
  // An absolute path stays valid if the working directory changes later.
  setenv("QUIVEX_REGISTRY", std::filesystem::absolute(file).c_str(), 1);
  return true;
}

ConsoleHandle StandardErrorConsole() { return STDERR_FILENO; }

bool WriteStandardOutput(const char* p, size_t left) {
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part: 4 of 10 bytes moves p by 4 and leaves 6 for the next turn.
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}

bool ReverseLookupName(const void* address, size_t len, std::string* host) {
  char name[NI_MAXHOST] = {};
  if (getnameinfo(static_cast<const sockaddr*>(address), socklen_t(len), name, sizeof name,
                  nullptr, 0, NI_NAMEREQD) != 0)
    return false;
  *host = name;
  return true;
}

// The file watch of quivex serve --dev: one inotify descriptor, read without waiting
// whenever the count is asked for.
namespace {

constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                              IN_MOVE_SELF;
constexpr auto kPollPeriod = std::chrono::milliseconds(500);

std::string DirectoryOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

struct FileWatcher::State {
  std::mutex mutex;
  int fd = -1;
  bool polling = false;  // no watch to be had: the count follows the clock
  std::set<std::string> watched;
  uint64_t generation = 0;
  std::chrono::steady_clock::time_point lastPoll{};
};

FileWatcher::FileWatcher() : state_(std::make_unique<State>()) {
  state_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  state_->polling = state_->fd < 0;
}

FileWatcher::~FileWatcher() {
  if (state_->fd >= 0) close(state_->fd);
}

void FileWatcher::WatchDirectoryOf(const std::string& file) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::string dir = DirectoryOf(file);
  if (state_->polling || state_->watched.count(dir)) return;
  if (inotify_add_watch(state_->fd, dir.c_str(), kChanges) < 0) {
    // A directory that is not there yet is looked at by the check anyway; out of
    // watches, the clock stands in.
    if (errno == ENOSPC || errno == ENOMEM) state_->polling = true;
    return;
  }
  state_->watched.insert(dir);
}

uint64_t FileWatcher::Generation() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->fd >= 0) {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = read(state_->fd, events, sizeof events);
      if (n <= 0) break;  // EAGAIN: nothing more now
      ++state_->generation;
    }
  }
  if (state_->polling) {
    const auto now = std::chrono::steady_clock::now();
    if (now - state_->lastPoll >= kPollPeriod) {
      state_->lastPoll = now;
      ++state_->generation;
    }
  }
  return state_->generation;
}
