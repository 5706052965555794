#include "support/test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/exports.h"

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quivex-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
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

// The console of this test process: an unlinked temporary file.
static int ConsoleFd() {
  static int fd = [] {
    char name[] = "/tmp/quivex-console-XXXXXX";
    int f = mkstemp(name);
    unlink(name);
    SetDebugMode(f);
    return f;
  }();
  return fd;
}

MessageCapture::MessageCapture() { start_ = lseek(ConsoleFd(), 0, SEEK_END); }

std::string MessageCapture::All() const {
  int fd = ConsoleFd();
  off_t end = lseek(fd, 0, SEEK_END);
  std::string text(size_t(end - start_), '\0');
  if (!text.empty()) pread(fd, text.data(), text.size(), start_);
  return text;
}

// Messages are written as "\n***E255 - text".
std::vector<std::string> MessageCapture::Messages() const {
  std::vector<std::string> out;
  std::string all = All();
  size_t pos = 0;
  while ((pos = all.find("\n***", pos)) != std::string::npos) {
    size_t next = all.find("\n***", pos + 4);
    out.push_back(all.substr(pos + 4, next == std::string::npos ? std::string::npos
                                                                 : next - pos - 4));
    pos = pos + 4;
  }
  return out;
}

bool MessageCapture::Has(const std::string& idAndText) const {
  for (const auto& m : Messages())
    if (m == idAndText) return true;
  return false;
}

bool MessageCapture::HasId(const std::string& id) const {
  for (const auto& m : Messages())
    if (m.compare(0, id.size(), id) == 0) return true;
  return false;
}
