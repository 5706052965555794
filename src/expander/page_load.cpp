// Finding and reading the page file: fallback chain, read-write open, size check, buffer
// and the single read.
#include "expander/page_load.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

constexpr size_t PAGE_BUFFER_SLACK = 8192;  // room after the page text, zero-filled

// The messages of finding and reading the page, before its configuration names an error
// file: named by context, for the expansion's request.
static ReportContext EarlyWhere(const PageContext* page, const char* context) {
  ReportContext where;
  where.pPage = context;
  where.pOrigin = &page->origin;
  return where;
}

// The D404Reply page of the missing page's own directory: everything after the last
// separator replaced. False when the result does not fit the path buffer.
static bool BuildDirectoryFallback(const char* pagePath, char* out, size_t cap) {
  std::string_view path(pagePath);
  size_t slash = LastPathSeparator(path);
  std::string_view dir = slash == std::string_view::npos ? std::string_view()
                                                          : path.substr(0, slash + 1);
  std::string_view name = ViewOf(g_Settings.D404Reply);
  if (dir.size() + name.size() + 1 > cap) return false;
  CopyText(out, cap, dir);
  AppendText(out, cap, name);
  return true;
}

bool ResolveFallbackPage(PageContext* page) {
  char* path = page->pPagePath;
  if (page->bPathSeen || FileExists(path, &page->pathVersion)) return true;
  CopyText(page->cRequestedPath, path);
  const char* requested = page->cRequestedPath.data();

  char candidate[PATH_SIZE];
  bool found = BuildDirectoryFallback(path, candidate, sizeof candidate) &&
               FileExists(candidate, &page->pathVersion);
  if (!found) {
    CopyText(candidate, ViewOf(g_Settings.S404Reply));
    found = FileExists(candidate, &page->pathVersion);
  }
  CopyText(path, PATH_SIZE, candidate);
  if (!found) {
    if (g_Settings.Log404Errors)
      ReportMessage(MSG_ERROR, 202, "File not found - server error message sent instead",
                    nullptr, EarlyWhere(page, requested));
    return false;
  }
  page->bRealPage = false;
  if (g_Settings.Log404Errors)
    ReportMessage(MSG_ERROR, 202, "File not found - '%s' sent instead", path,
                  EarlyWhere(page, requested));
  return true;
}

static int ReadWholeFile(PageContext* page, File& file, const FileInfo& info) {
  const char* path = page->pPagePath;
  if (info.size > MAX_PAGE_FILE_SIZE) {
    ReportMessage(MSG_WARNING, 204, "File %s is too large.", path, EarlyWhere(page, path));
    return 204;
  }
  const size_t bufferSize = size_t(info.size) + PAGE_BUFFER_SLACK;
  // The text is read over the start; only the slack after it needs zeroing.
  char* text = static_cast<char*>(std::malloc(bufferSize));
  if (!text) {
    char size[32];
    FormatText(size, sizeof size, "%zu", bufferSize);
    ReportMessage(MSG_ERROR, 205, "GlobalAlloc(,%s) failed.", size, EarlyWhere(page, path));
    return 205;
  }
  if (!file.ReadExact(text, size_t(info.size))) {
    std::free(text);
    ReportMessage(MSG_ERROR, 206, "%s - ReadFile() failed.", path, EarlyWhere(page, path));
    return 206;
  }
  std::memset(text + info.size, 0, PAGE_BUFFER_SLACK);
  page->pPageText = text;
  page->pageBufferSize = bufferSize;
  page->pageFileSize = uint32_t(info.size);
  page->pageLastWriteTime = info.lastWriteTime;
  return 0;
}

int LoadPageText(PageContext* page) {
  const char* path = page->pPagePath;
  // Read-write on purpose: a page the server could not write is refused here.
  FileInfo info;
  bool described = false;
  File file = File::OpenDescribed(path, File::Mode::ReadWriteExisting, &info,
                                  &page->readVersion, &described);
  if (!file.IsOpen()) {
    ReportMessage(MSG_ERROR, 203, "Failed opening '%s' in Quivexpand()", path,
                  EarlyWhere(page, path));
    return 203;
  }
  if (!described) {
    ReportMessage(MSG_ERROR, 206, "%s - ReadFile() failed.", path, EarlyWhere(page, path));
    return 206;
  }
  return ReadWholeFile(page, file, info);  // the file closes when `file` goes
}

bool ReadPageReadOnly(const char* path, std::string* text) {
  File file = File::Open(path, File::Mode::ReadExisting);
  uint64_t size = 0;
  if (!file.IsOpen() || !file.GetSize(&size) || size > MAX_PAGE_FILE_SIZE) return false;
  text->resize(size_t(size));
  size_t got = 0;
  if (!file.ReadUpTo(text->data(), text->size(), &got)) return false;
  text->resize(strnlen(text->data(), got));  // a NUL ends the page
  return true;
}

void ReleasePageText(PageContext* page) {
  std::free(page->pPageText);
  page->pPageText = nullptr;
}
