// IniSectionAppender: writes into the last section of a file that grows one section after
// the other, reading and rewriting only that section.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/file_identity.h"
#include "platform/ini.h"
#include "platform/ini_document.h"
#include "platform/locked_update.h"

namespace {

// The last section is looked for in the file's last 4 KB, then 16, 64 and 256 KB. A
// section larger than that (hundreds of messages of one visit) is taken as none: the key
// then starts a new section of the same name.
constexpr uint64_t FIRST_WINDOW = 4096;
constexpr uint64_t LAST_WINDOW = 256 * 1024;

size_t SharedPrefixLength(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  return size_t(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
}

bool ReadAt(int fd, uint64_t from, size_t n, std::string* out) {
  out->resize(n);
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, out->data() + done, n - done, off_t(from + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// The end of the file from its last section header on (*start: that header's offset).
// Without a header in the window: from the start of the file's last line (an empty text
// when the file ends with a line break), so that a write still begins on a line of its own.
bool ReadLastSection(int fd, uint64_t size, uint64_t* start, std::string* tail) {
  std::string window;
  for (uint64_t span = FIRST_WINDOW;; span *= 4) {
    const uint64_t from = size > span ? size - span : 0;
    if (!ReadAt(fd, from, size_t(size - from), &window)) return false;
    // Whole lines only: the window's first line is cut unless it starts the file.
    size_t firstLine = 0;
    if (from > 0) {
      size_t nl = window.find('\n');
      firstLine = nl == std::string::npos ? window.size() : nl + 1;
    }
    auto doc = ParseIniText(window.substr(firstLine), true);
    if (!doc->sections.empty()) {
      const size_t at = firstLine + doc->sections.back().headerStart;
      *start = from + at;
      *tail = window.substr(at);
      return true;
    }
    if (from == 0 || span >= LAST_WINDOW) break;
  }
  // A window without a line break is the whole file's one line, or the end of a line too
  // long to hold: then its last byte stands for the line, so the new text still gets a
  // line break of its own in front.
  const size_t nl = window.rfind('\n');
  const size_t lastLine = nl != std::string::npos ? nl + 1
                          : size == window.size() ? 0
                                                  : window.size() - 1;
  *start = size - (window.size() - lastLine);
  *tail = window.substr(lastLine);
  return true;
}

}  // namespace

struct IniSectionAppender::State {
  LockedUpdate update;
  uint64_t size = 0;
};

IniSectionAppender::IniSectionAppender(const char* file, IniLinks links)
    : state_(std::make_unique<State>()) {
  NoteIniRefusal(IniRefusal::None);
  char path[PATH_MAX];
  if (!ResolveIniPath(file, path, sizeof path)) return;
  FileIdentity id;
  if (!state_->update.Acquire(path, links == IniLinks::Follow) ||
      !IdentityOfDescriptor(state_->update.Descriptor(), &id)) {
    NoteIniRefusalOf(errno);
    state_->update.Release();
    return;
  }
  state_->size = id.size;
}

IniSectionAppender::~IniSectionAppender() = default;

bool IniSectionAppender::Locked() const { return state_->update.Locked(); }

uint64_t IniSectionAppender::Size() const { return state_->size; }

bool IniSectionAppender::Clear() {
  if (!Locked() || !state_->update.RewriteTail(state_->size, 0, "", IniFsyncWanted()))
    return false;
  state_->size = 0;
  return true;
}

bool IniSectionAppender::Write(const char* section, const char* key, const char* value) {
  if (!Locked() || !key || !value) return false;
  uint64_t start = 0;
  std::string tail;
  if (!ReadLastSection(state_->update.Descriptor(), state_->size, &start, &tail)) return false;
  auto doc = ParseIniText(tail, true);
  std::string edited;
  if (!EditIniText(*doc, section, key, value, &edited)) return false;
  const size_t same = SharedPrefixLength(tail, edited);
  if (!state_->update.RewriteTail(state_->size, start + same,
                                  std::string_view(edited).substr(same), IniFsyncWanted()))
    return false;
  state_->size = start + edited.size();
  return true;
}
