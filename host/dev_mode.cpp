/*
 * Turns the answer for an expanded page into one that shows its messages and reloads itself.
 * Decorate is the main path: it lists the files the page came from, records the state the
 * expansion left them in, drains the response into memory, appends the panel and the reload
 * script, and corrects Content-Length. The browser then comes back through AnswerReserved, for the
 * script text and for an event stream tied to the view token that Decorate put in the page. The
 * hub holds the views these requests share.
 */
#include "dev_mode.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "core/html_text.h"
#include "core/report_text.h"
#include "core/side_paths.h"
#include "dev_panel.h"
#include "filtered_file.h"
#include "http_dates.h"
#include "lint/lint.h"
#include "server_variables.h"
#include "system.h"
#include "url_mapping.h"

namespace {

const char* SeverityOf(uint32_t kind) {
  switch (kind & 0xFFFF) {
    case 1: return "error";
    case 2: return "warning";
    default: return "information";
  }
}

// "E273", as the error file keys it.
std::string IdOf(uint32_t kind, int id) {
  char text[24];
  // At least three digits are printed, so an id of 7 with the letter E becomes "E007".
  std::snprintf(text, sizeof text, "%c%03i", KindLetter(kind), id);
  return text;
}

// A finding of quivex lint: its own ids as they are ("L202"), the module's numbers with
// the letter of their kind ("E251").
PanelEntry EntryOf(const LintFinding& f) {
  const bool error = f.severity == LintSeverity::Error;
  const bool own = !f.id.empty() && f.id[0] == 'L';
  return PanelEntry{own ? f.id : (error ? "E" : "W") + f.id, error ? "error" : "warning", f.text,
                    f.line, f.column};
}

PanelEntry EntryOf(const NotedMessage& m) {
  return PanelEntry{IdOf(m.kind, m.id), SeverityOf(m.kind), m.text, m.line, m.column};
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The value of the first header line called name ("content-type") in a header block, or
// npos-positions when there is none: [start, end) of the value.
bool FindHeader(const std::string& block, const char* name, size_t* lineStart, size_t* lineEnd,
                size_t* valueStart) {
  const size_t length = std::strlen(name);
  for (size_t at = block.find("\r\n"); at != std::string::npos && at + 2 < block.size();
       at = block.find("\r\n", at + 2)) {
    const size_t start = at + 2;
    // The size test comes first so that block[start + length] exists; the colon test stops
    // "content-type" from matching a longer name such as "Content-Type-Extra".
    if (block.size() - start > length && strncasecmp(block.data() + start, name, length) == 0 &&
        block[start + length] == ':') {
      *lineStart = start;
      *lineEnd = block.find("\r\n", start);
      if (*lineEnd == std::string::npos) *lineEnd = block.size();
      *valueStart = start + length + 1;
      while (*valueStart < *lineEnd && block[*valueStart] == ' ') ++*valueStart;
      return true;
    }
  }
  return false;
}

bool IsHtml(const std::string& block) {
  size_t start, end, value;
  if (!FindHeader(block, "content-type", &start, &end, &value)) return true;  // the default
  return strncasecmp(block.data() + value, "text/html", 9) == 0;
}

// The block with its Content-Length set to length (added before the closing empty line
// when it had none).
std::string WithContentLength(std::string block, size_t length) {
  const std::string value = std::to_string(length);
  size_t start, end, valueStart;
  if (FindHeader(block, "content-length", &start, &end, &valueStart)) {
    block.replace(valueStart, end - valueStart, value);
    return block;
  }
  // close + 2 lies after the last header's own CR LF and before the empty line: in "A: b\r\n\r\n"
  // close is 4 and the new header goes in at 6.
  const size_t close = block.rfind("\r\n\r\n");
  if (close != std::string::npos) block.insert(close + 2, "Content-Length: " + value + "\r\n");
  return block;
}

std::unique_ptr<Response> TextResponse(int status, const std::string& type, std::string body,
                                       bool head, bool keepAlive) {
  std::string block = std::string("HTTP/1.1 ") + std::to_string(status) + " " +
                      StatusText(status) + "\r\nServer: " + SERVER_SOFTWARE +
                      "\r\nDate: " + std::string(HttpDateNow()) + "\r\nContent-Type: " + type +
                      "\r\nCache-Control: no-store\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n";
  if (!keepAlive) block += "Connection: close\r\n";
  block += "\r\n";
  auto response = std::make_unique<StringResponse>(status, std::move(block), std::move(body), !head);
  response->closeAfter = !keepAlive;
  return response;
}

std::string QueryValue(const std::string& query, const std::string& name) {
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    // Comparing the '=' too makes the name match whole: "view=" does not match the pair "views=1".
    // The first match decides, and a value that fails to decode gives "" without a look at later
    // pairs.
    if (pair.compare(0, name.size() + 1, name + "=") == 0) {
      std::string decoded;
      return PercentDecode(pair.substr(name.size() + 1), &decoded) ? decoded : "";
    }
    at = end + 1;
  }
  return "";
}

}  // namespace

// hub_ is given a pointer to watcher_, so watcher_ must stay declared before it: members are built
// in declaration order and destroyed in reverse.
DevMode::DevMode(std::string root, std::string registryFile)
    : root_(std::move(root)), registryFile_(std::move(registryFile)), hub_(&watcher_) {}

bool DevMode::IsReserved(const std::string& urlPath) const {
  const std::string_view segment(DEV_RESERVED_SEGMENT);
  // The + 1 skips the leading '/'. The segment has 11 characters, so "/.quivex-dev" (12) matches
  // by its length and "/.quivex-dev/x" by the '/' at index 12, while "/.quivex-devx" does not
  // match here.
  if (urlPath.size() > segment.size() &&
      strncasecmp(urlPath.data() + 1, segment.data(), segment.size()) == 0 &&
      (urlPath.size() == segment.size() + 1 || urlPath[segment.size() + 1] == '/'))
    return true;
  // A name the system takes for the reserved one (another spelling of a file or directory
  // that the root holds under it): the mapped file decides.
  const std::string reserved = root_ + NATIVE_SEPARATOR + DEV_RESERVED_SEGMENT;
  std::string reservedReal;
  if (TypeOfPath(reserved) == PathType::Missing || !RealPathOf(reserved, &reservedReal))
    return false;
  std::string physical, real;
  const MapResult mapped = MapToRoot(root_, urlPath, &physical);
  if ((mapped != MapResult::File && mapped != MapResult::Directory) ||
      !RealPathOf(physical, &real))
    return false;
  // The separator test keeps a neighbour such as ".quivex-dev2" from passing as something inside
  // the reserved directory.
  return real == reservedReal ||
         (real.size() > reservedReal.size() && real.compare(0, reservedReal.size(), reservedReal) == 0 &&
          IsNativeSeparator(real[reservedReal.size()]));
}

std::unique_ptr<Response> DevMode::AnswerReserved(const HttpRequest& request, bool head,
                                                  bool keepAlive) {
  // Whatever the spelling of the reserved segment, as IsReserved took it.
  const size_t slash = request.urlPath.find('/', 1);
  const std::string rest = slash == std::string::npos ? "" : request.urlPath.substr(slash);
  if (strcasecmp(rest.c_str(), "/reload.js") == 0)
    return TextResponse(200, "text/javascript; charset=utf-8", RELOAD_SCRIPT, head, keepAlive);
  if (strcasecmp(rest.c_str(), "/events") == 0 && !head)
    return MakeReloadEventStream(&hub_, QueryValue(request.query, "view"));
  return MakeStatusResponse(404, head, keepAlive);
}

std::string DevMode::ShownPath(const std::string& page) const {
  // With root "/srv/site", "/srv/site/a/b.html" is shown as "a/b.html"; "/srv/site2/b.html" stays
  // whole because no separator follows the root.
  if (page.size() > root_.size() + 1 && page.compare(0, root_.size(), root_) == 0 &&
      IsNativeSeparator(page[root_.size()]))
    return page.substr(root_.size() + 1);
  return page;
}

// The flag marks files that visits themselves may rewrite, the page's ini and the registry file;
// those are compared by content with the visit keys left out, the others by size and time.
std::vector<ViewFile> DevMode::ViewOf(const std::string& page, const RequestNotes& notes) const {
  std::vector<ViewFile> files;
  files.push_back({page, false});
  char ini[PATH_SIZE];
  if (MakeSidePath(page.c_str(), "ini", ini, sizeof ini)) files.push_back({ini, true});
  for (const std::string& included : notes.includedFiles) files.push_back({included, false});
  if (!registryFile_.empty()) files.push_back({registryFile_, true});
  return files;
}

std::string DevMode::PanelFor(const std::string& page, const RequestNotes& notes) {
  PanelInput input;
  input.page = ShownPath(page);
  // If the page cannot be opened, source stays empty and the entries appear without their source
  // line.
  ReadWhole(page, &input.source);
  for (const NotedMessage& m : notes.messages) input.messages.push_back(EntryOf(m));
  if (notes.stopped) {
    input.stopped = true;
    input.stop = EntryOf(notes.stop);
    input.stop.id = "stop";
    input.stop.severity = "information";
  }
  LintedPage linted;
  {
    std::lock_guard<std::mutex> lock(lintMutex_);
    linted = LintPageFile(page);
  }
  input.lintRan = linted.readable;
  if (linted.readable)
    for (const LintFinding& f : linted.findings) input.lint.push_back(EntryOf(f));
  return BuildDevPanel(input);
}

std::unique_ptr<Response> DevMode::Decorate(std::unique_ptr<Response> response,
                                            const HttpRequest& request,
                                            const RequestNotes& notes, bool head) {
  const std::string page = notes.page.empty() ? request.pathTranslated : notes.page;
  const std::vector<ViewFile> view = ViewOf(page, notes);
  // This runs before the HEAD return because a HEAD request has expanded the page too and may have
  // rewritten its ini or registry file. Other open views can then take that write for a visit's
  // and not for an edit.
  hub_.NoteExpansion(view);
  if (head) return response;

  std::string all;
  // The new length is known only when the whole body is, so Produce is called until it returns
  // false and the answer collects in all. A response that waits for events must not be passed
  // here, as this loop would wait with it.
  while (response->Produce(&all, size_t(1) << 16)) {
  }
  const size_t headerEnd = all.find("\r\n\r\n");
  if (headerEnd == std::string::npos) {  // no header block to go by: sent as it came
    auto asItCame = std::make_unique<StringResponse>(response->status, std::move(all), "", false);
    asItCame->closeAfter = true;
    return asItCame;
  }
  std::string block = all.substr(0, headerEnd + 4);
  std::string body = all.substr(headerEnd + 4);
  if (IsHtml(block)) {
    if (!notes.messages.empty() || notes.stopped) body += PanelFor(page, notes);
    if (request.method == "GET") {
      body += "<script src=\"/";
      body += DEV_RESERVED_SEGMENT;
      body += "/reload.js\" data-view=\"";
      // Register takes a snapshot of the files and returns its token; the script reads it from
      // data-view and sends it back with its events request.
      AppendHtmlEscaped(&body, hub_.Register(view));
      body += "\" async></script>\n";
    }
  }
  // Done after the last append, since the old length would cut off the panel and the script.
  block = WithContentLength(std::move(block), body.size());
  auto decorated = std::make_unique<StringResponse>(response->status, std::move(block),
                                                    std::move(body), true);
  decorated->closeAfter = response->closeAfter;
  return decorated;
}
