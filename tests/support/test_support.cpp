/*
 * Gives tests temporary directories, whole-file reads and writes, and a view of the messages
 * reported while they run. One temporary file per process serves as the debug console; it is made
 * and handed to SetDebugMode() when the first MessageCapture needs it. Each capture keeps only the
 * offset at which the file ended when it began, so All() reads from there to the present end.
 * Lines(), Messages(), Has() and HasId() build on that text and read it anew at each call.
 */
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

#include "core/exports.h"

#ifdef _WIN32
int symlink(const char* target, const char* link) {
  // CreateSymbolicLinkA takes the link first and the target second, the reverse of POSIX, and
  // returns nonzero on success.
  return CreateSymbolicLinkA(link, target, 0) ? 0 : -1;
}
#endif

std::string ShortPathOf(const std::string& path) {
#ifdef _WIN32
  char shortPath[MAX_PATH + 1];
  DWORD n = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
  // GetShortPathNameA returns 0 on failure and the size it needs when the buffer is too small, so
  // only a smaller n means that shortPath was filled.
  if (n == 0 || n >= sizeof shortPath || path == shortPath) return "";
  return shortPath;
#else
  (void)path;
  return "";
#endif
}

ScratchDir::ScratchDir() {
#ifdef _WIN32
  // A new directory of a random name (Windows has no mkdtemp).
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir = base / ("quivex-test-" + std::to_string(GetCurrentProcessId()) +
                                        "-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      path_ = dir.string();
      while (!path_.empty() && (path_.back() == '\\' || path_.back() == '/')) path_.pop_back();
      return;
    }
  }
  path_ = (base / "quivex-test").string();
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "quivex-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : tmpl;
#endif
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all does not throw for a file it cannot delete, which in a
  // destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  // Binary mode keeps line ends as given, so the file has exactly content.size() bytes on Windows
  // too.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) { return std::filesystem::exists(path); }

#ifdef _WIN32
// The console of this test process: a temporary file that goes when the process ends.
static HANDLE ConsoleFile() {
  static HANDLE h = [] {
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "qvx", 0, name);
    // GetTempFileNameA has already created the file to reserve its name, so CREATE_ALWAYS opens
    // that one again and empties it.
    HANDLE f = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    SetDebugMode(f);
    return f;
  }();
  return h;
}

static long ConsoleEnd() {
  LARGE_INTEGER size;
  return GetFileSizeEx(ConsoleFile(), &size) ? long(size.QuadPart) : 0;
}

MessageCapture::MessageCapture() { start_ = ConsoleEnd(); }

std::string MessageCapture::All() const {
  long end = ConsoleEnd();
  std::string text(size_t(end - start_), '\0');
  OVERLAPPED at{};
  at.Offset = DWORD(start_);
  DWORD got = 0;
  if (!text.empty()) ReadFile(ConsoleFile(), text.data(), DWORD(text.size()), &got, &at);
  text.resize(got);
  return text;
}
#else
// The console of this test process: an unlinked temporary file.
static int ConsoleFd() {
  static int fd = [] {
    char name[] = "/tmp/quivex-console-XXXXXX";
    int f = mkstemp(name);
    // The open descriptor keeps the file alive without its name, and the system frees it when the
    // process ends.
    unlink(name);
    SetDebugMode(f);
    return f;
  }();
  return fd;
}

MessageCapture::MessageCapture() { start_ = lseek(ConsoleFd(), 0, SEEK_END); }

std::string MessageCapture::All() const {
  int fd = ConsoleFd();
  // The seek leaves the descriptor's offset at the end and pread does not move it, so a later
  // write through it still appends.
  off_t end = lseek(fd, 0, SEEK_END);
  std::string text(size_t(end - start_), '\0');
  if (!text.empty()) pread(fd, text.data(), text.size(), start_);
  return text;
}
#endif

std::vector<std::string> MessageCapture::Lines() const {
  std::vector<std::string> lines;
  const std::string all = All();
  // Empty lines are kept, but a final '\n' adds none: "a\n\nb\n" gives "a", "" and "b".
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

namespace {

// Where a console line's id starts: at the start of the line, or after the ": " that ends
// its page and place; npos when the line holds none.
size_t IdStart(const std::string& line) {
  for (size_t at = 0; at < line.size(); ++at) {
    // In "page:3:7: E255 text" the first place that passes is 10, just after ": "; the three
    // digits and the space that follow make it the id. Place 1 is ruled out first, as at - 2 would
    // wrap around.
    if (at != 0 && (at < 2 || line.compare(at - 2, 2, ": ") != 0)) continue;
    if (std::string_view("EWIU").find(line[at]) == std::string_view::npos) continue;
    size_t digits = at + 1;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits - at - 1 >= 3 && digits < line.size() && line[digits] == ' ') return at;
  }
  return std::string::npos;
}

}  // namespace

// Messages are written one per line, as "page:line:column: E255 text"; they are given
// back as "E255 - text".
std::vector<std::string> MessageCapture::Messages() const {
  std::vector<std::string> out;
  for (const std::string& line : Lines()) {
    const size_t at = IdStart(line);
    if (at == std::string::npos) continue;
    const size_t space = line.find(' ', at);
    out.push_back(line.substr(at, space - at) + " - " + line.substr(space + 1));
  }
  return out;
}

bool MessageCapture::Has(const std::string& idAndText) const {
  for (const auto& m : Messages())
    if (m == idAndText) return true;
  return false;
}

bool MessageCapture::HasId(const std::string& id) const {
  // The id is compared as a prefix, so "E27" is also found in a message of E279.
  for (const auto& m : Messages())
    if (m.compare(0, id.size(), id) == 0) return true;
  return false;
}

std::string ProductRegistryText(const std::string& productValues) {
  return "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC]\n\n"
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters]\n\n"
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex]\n" +
         productValues + "\n";
}
