/*
 * Turns one request into a response. HandleRequest checks the method, splits and decodes the
 * target into request->urlPath and request->query, and then picks a route. URLs at or below the
 * extension prefix go to RunExtension, which passes the page gate and calls the module's
 * extension; the others go to ServeDocument, which finds a file or a default document and hands it
 * to the filter. Each route fills in script name, path info and translated path just before its
 * call, and a refusal on the way returns a status response at once.
 */
#include "request_handler.h"

#include "extension_call.h"
#include "filtered_file.h"
#include "system.h"
#include "url_mapping.h"

namespace {

// "/path?query" or "http://host/path?query" into the raw path and the query.
bool SplitTarget(std::string_view target, std::string_view* path, std::string_view* query) {
  if (target.substr(0, 7) == "http://" || target.substr(0, 8) == "https://") {
    size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? "/" : target.substr(slash);
  }
  if (target.empty() || target[0] != '/') return false;
  size_t mark = target.find('?');
  *path = target.substr(0, mark);
  *query = mark == std::string_view::npos ? "" : target.substr(mark + 1);
  return true;
}

std::unique_ptr<Response> ForMapResult(MapResult result, bool head, bool keepAlive) {
  switch (result) {
    case MapResult::Forbidden: return MakeStatusResponse(403, head, keepAlive);
    case MapResult::BadRequest: return MakeStatusResponse(400, head, keepAlive);
    default: return MakeStatusResponse(404, head, keepAlive);
  }
}

std::unique_ptr<Response> RunExtension(const HostConfig& config, const Module& module,
                                       HttpRequest* request, RequestNotes* notes, bool head,
                                       bool keepAlive) {
  // HandleRequest has checked that the path starts with the prefix: "/scripts/quivex/a.htm" leaves
  // "/a.htm". An empty rest or a lone "/" names no page; it counts as Missing until the 404 below.
  std::string page = request->urlPath.substr(config.extensionPrefix.size());
  std::string physical;
  MapResult result = page.size() > 1 ? MapToRoot(config.root, page, &physical)
                                     : MapResult::Missing;
  // A missing page is not refused here: the module is still called for it. A directory ends in
  // 404.
  if (result != MapResult::File && result != MapResult::Missing)
    return ForMapResult(result == MapResult::Directory ? MapResult::Missing : result, head,
                        keepAlive);
  if (page.size() <= 1) return MakeStatusResponse(404, head, keepAlive);
  // The extension opens the page by name: what that name leads to is judged here, by
  // opening it as the host would to send it.
  uint64_t key = PageGate::PageOf(physical);
  {
    ServedFile file;
    quivex::ServedFile verdict = file.Open(physical.c_str());
    if (verdict != quivex::ServedFile::Allowed && verdict != quivex::ServedFile::Missing)
      return MakeStatusResponse(404, head, keepAlive);
    // An opened page is keyed by device and inode, so two names of one file give the gate the same
    // key. A missing page keeps the key made from its path.
    if (file.IsOpen()) key = PageGate::PageOf(file.Device(), file.Inode());
    // The module is handed the name the system gives the file (Windows: the long one for a
    // short 8.3 name), so that the page's side files are always the same.
    if (!file.FinalPath().empty()) physical = file.FinalPath();
  }
  // Declared outside the if so that the pass lives until the response exists and its heldBytes can
  // be reported. Without a gate it stays as constructed.
  PageGate::Pass pass;
  if (config.gate) {
    PageGate::Verdict admitted = config.gate->Enter(key, &pass);
    if (admitted != PageGate::Verdict::Admitted)
      return MakeRefusedResponse(admitted, head, keepAlive);
  }
  // Set only after the last refusal: in development mode HandleRequest takes a non-empty
  // pathTranslated as the sign that the extension was called.
  request->scriptName = config.extensionPrefix;
  request->pathInfo = page;
  request->pathTranslated = physical;
  std::unique_ptr<Response> response = CallExtension(module, *request, head, keepAlive, notes);
  pass.Answered(response->heldBytes);
  return response;
}

std::unique_ptr<Response> ServeDocument(const HostConfig& config, const Module& module,
                                        ConnectionFilterContext* context, HttpRequest* request,
                                        bool head, bool keepAlive) {
  std::string urlPath = request->urlPath;
  std::string physical;
  MapResult result = MapToRoot(config.root, urlPath, &physical);
  if (result == MapResult::Directory) {
    // A browser resolves relative links against the last slash of the URL, so a directory is
    // served only under its name with the slash.
    if (urlPath.back() != '/') {
      std::string location = urlPath + "/" + (request->query.empty() ? "" : "?" + request->query);
      return MakeStatusResponse(301, head, keepAlive, "Location: " + location + "\r\n");
    }
    result = MapResult::Missing;
    // The first name in the configured order that maps to a file wins; a directory of that name is
    // passed over.
    for (const std::string& document : config.defaultDocuments) {
      std::string candidate;
      if (MapToRoot(config.root, urlPath + document, &candidate) == MapResult::File) {
        urlPath += document;
        physical = candidate;
        result = MapResult::File;
        break;
      }
    }
    if (result != MapResult::File) return MakeStatusResponse(404, head, keepAlive);
  }
  if (result != MapResult::File && result != MapResult::Missing)
    return ForMapResult(result, head, keepAlive);

  // These carry the default document's name, while request->urlPath stays as the client asked: for
  // "/docs/" the script name may be "/docs/index.htm".
  request->scriptName = urlPath;
  request->pathInfo = urlPath;
  request->pathTranslated = physical;
  FileRequestOptions options;
  options.head = head;
  options.keepAlive = keepAlive;
  options.request = request;
  options.cacheControl = config.cacheControl;
  options.gate = config.gate;
  return ServeFileThroughFilter(module, context, physical, options);
}

}  // namespace

std::unique_ptr<Response> HandleRequest(const HostConfig& config, const Module& module,
                                        ConnectionFilterContext* context,
                                        HttpRequest* request, bool keepAlive) {
  bool head = request->method == "HEAD";
  if (request->method != "GET" && !head && request->method != "POST")
    return MakeStatusResponse(405, head, keepAlive, "Allow: GET, HEAD, POST\r\n");

  std::string_view rawPath, query;
  if (!SplitTarget(request->target, &rawPath, &query))
    return MakeStatusResponse(400, head, keepAlive);
  request->query.assign(query);
  std::string decoded;
  // The query was cut off before decoding, so a "%3F" in the path stays part of the path. Dot
  // segments are resolved after decoding, so "%2e%2e" is treated like "..".
  if (!PercentDecode(rawPath, &decoded)) return MakeStatusResponse(400, head, keepAlive);
  if (!ResolveDotSegments(decoded, &request->urlPath))
    return MakeStatusResponse(403, head, keepAlive);

  if (config.dev && config.dev->IsReserved(request->urlPath))
    return config.dev->AnswerReserved(*request, head, keepAlive);

  const std::string& prefix = config.extensionPrefix;
  // The prefix must end where the path ends or at a "/": "/scripts/quivex/a.htm" matches,
  // "/scripts/quivexold" does not. An empty prefix turns the extension route off.
  bool forExtension = !prefix.empty() && request->urlPath.compare(0, prefix.size(), prefix) == 0 &&
                      (request->urlPath.size() == prefix.size() ||
                       request->urlPath[prefix.size()] == '/');
  if (!config.dev) {
    if (forExtension)
      return RunExtension(config, module, request, &context->Notes(), head, keepAlive);
    return ServeDocument(config, module, context, request, head, keepAlive);
  }
  // The development mode: an expansion's answer with its messages and its reload.
  std::unique_ptr<Response> response =
      forExtension ? RunExtension(config, module, request, &context->Notes(), head, keepAlive)
                   : ServeDocument(config, module, context, request, head, keepAlive);
  const bool expanded = forExtension ? !request->pathTranslated.empty() : context->HoldsText();
  if (!expanded) return response;
  return config.dev->Decorate(std::move(response), *request, context->Notes(), head);
}
