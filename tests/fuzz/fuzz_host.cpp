// Request bytes through the host as quivex serve handles them: Beast's parser with the
// server's limits, the URL to path mapping (checked: a mapped path stays inside the
// document root and holds no NUL), then the request handler with the module linked in,
// and the whole response produced and checked. Pipelined requests on one connection are
// handled in turn while the connection stays open.
#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "filter_context.h"
#include "filtered_file.h"
#include "fuzz_env.h"
#include "harnesses.h"
#include "http_session.h"
#include "module.h"
#include "request_handler.h"
#include "serve_options.h"
#include "core/exports.h"
#include "url_mapping.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

namespace {

constexpr int kMaxRequestsPerInput = 4;
constexpr size_t kWriteBudget = 64 * 1024;
constexpr size_t kMaxResponseBytes = 4 << 20;  // the pages are small: more is a fault

struct HostFixture {
  HostConfig config;
  Module module;
  size_t maxBody = ServeOptions{}.maxBody;
};

void WriteText(const fs::path& path, std::string_view text) {
  WriteFuzzFile("host.tmp", text.data(), text.size());
  fs::rename(FuzzScratchDir() + "/host.tmp", path);
}

// A small document root: tagged, counted and scripted pages, a directory with a default
// document, a plain file, and a symbolic link that leads out of the root.
void MakeDocumentRoot(const fs::path& www) {
  fs::create_directories(www / "sub");
  WriteText(www / "index.htm",
            "<!---Quivex --->\n<p>%REMOTE_ADDR% %HTTP_USER_AGENT% %QUERY_STRING% "
            "%HTTP_COOKIE% %HTTP_REFERER% %CurrentCnt%</p>\n");
  WriteText(www / "counted.htm",
            "<!---Quivex --->\n<h1>%CurrentGraphCnt%</h1>%LastClientIPAddress% "
            "%LastClientBrowser% %CurrentAccessDate% %PRICE%\n");
  WriteText(www / "counted.ini",
            "[Log]\niDigitCnt=4\n[Digits]\nc0=/d/0.gif\nc1=/d/1.gif\n[Tags]\n%PRICE%=12\n");
  WriteText(www / "script.htm",
            "<!Quivex execute>\n{HEADER 'X-Test', GETFORMFIELD('h')}"
            "{WRITE GETFORMFIELD('a'), GETCOOKIE('c'), STRLEN(GETFORMFIELD('b'))}"
            "{IF GETFORMFIELD('n') > 3}big{ELSE}small{ENDIF}\n");
  WriteText(www / "script.ini", "[Exec]\niMaxLoop=10\n");
  WriteText(www / "sub" / "index.htm", "<p>sub %SERVER_NAME% %PATH_INFO%</p>\n");
  WriteText(www / "plain.txt", "plain text\n");
  WriteText(fs::path(FuzzScratchDir()) / "secret.htm", "outside the root\n");
  std::error_code ignored;
  fs::create_directory_symlink(FuzzScratchDir(), www / "escape", ignored);
}

HostFixture& Fixture() {
  static HostFixture* fixture = [] {
    auto* made = new HostFixture;
    fs::path www = fs::path(FuzzScratchDir()) / "www";
    MakeDocumentRoot(www);
    made->config.root = RealDirectory(www.string());
    if (made->config.root.empty()) __builtin_trap();
    // The module linked in: its entry points, as the host would find them with dlsym.
    made->module.GetFilterVersion = ::GetFilterVersion;
    made->module.HttpFilterProc = ::HttpFilterProc;
    made->module.GetExtensionVersion = ::GetExtensionVersion;
    made->module.HttpExtensionProc = ::HttpExtensionProc;
    HTTP_FILTER_VERSION filterVersion{};
    filterVersion.dwServerFilterVersion = QUIVEX_FILTER_REVISION;
    HSE_VERSION_INFO extensionVersion{};
    if (!made->module.GetFilterVersion(&filterVersion) ||
        !made->module.GetExtensionVersion(&extensionVersion))
      __builtin_trap();
    made->module.filterFlags = filterVersion.dwFlags;
    return made;
  }();
  return *fixture;
}

// The side files that pages write (access logs, error files) grow with every run.
void RemoveSideFiles(const std::string& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    auto ext = it->path().extension();
    if (ext == ".log" || ext == ".err" || ext == ".tmp") fs::remove(it->path(), ec);
  }
}

bool Inside(std::string_view path, std::string_view root) {
  return path.substr(0, root.size()) == root &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// The URL path of a target, mapped as the handler maps it; traps when a mapped path lies
// outside the root or holds NUL.
void CheckUrlMapping(const std::string& root, std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  std::string decoded, resolved, physical;
  if (!PercentDecode(path, &decoded)) return;
  if (decoded.find('\0') != std::string::npos) __builtin_trap();
  if (!ResolveDotSegments(decoded, &resolved)) return;
  if (resolved.empty() || resolved[0] != '/' || resolved.find("/../") != std::string::npos ||
      resolved.find("/./") != std::string::npos)
    __builtin_trap();
  MapResult result = MapToRoot(root, resolved, &physical);
  if (result != MapResult::File && result != MapResult::Directory && result != MapResult::Missing)
    return;
  if (physical.find('\0') != std::string::npos || !Inside(physical, root)) __builtin_trap();
  std::error_code ec;
  fs::path real = fs::weakly_canonical(physical, ec);
  if (!ec && !Inside(real.string(), root)) __builtin_trap();
}

// The value of the first Content-Length line of a header block, or -1.
long long ContentLength(std::string_view head) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    if (line.size() > 15 && strncasecmp(line.data(), "Content-Length:", 15) == 0)
      return std::strtoll(std::string(line.substr(15)).c_str(), nullptr, 10);
  }
  return -1;
}

// The response's header block: a status line and lines that each end in CR LF, no bare
// CR or LF (nothing could split it), closed by an empty line. A body follows that is as
// long as the block announces (none for HEAD and 304).
void CheckResponse(const std::string& bytes, bool head) {
  if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 && bytes.compare(0, 9, "HTTP/1.0 ") != 0)
    __builtin_trap();
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) __builtin_trap();
  for (size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] != '\n') __builtin_trap();
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) __builtin_trap();
  }
  long long announced = ContentLength(std::string_view(bytes).substr(0, end + 2));
  size_t body = bytes.size() - end - 4;
  bool bodiless = head || bytes.compare(9, 3, "304") == 0;
  if (announced >= 0 && body != (bodiless ? 0 : size_t(announced))) __builtin_trap();
}

void ProduceAll(Response* response, bool head) {
  std::string out, all;
  bool more = true;
  while (more) {
    out.clear();
    more = response->Produce(&out, kWriteBudget);
    all += out;
    if (all.size() > kMaxResponseBytes) __builtin_trap();
  }
  CheckResponse(all, head);
}

HttpRequest ToHostRequest(const http::request<http::string_body>& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.protocol = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body.assign(message.body().data(), message.body().size());
  request.remoteAddr = "192.0.2.7";
  return request;
}

// One request parsed from the front of the bytes and handled; false when the connection
// ends with it (an error, a refused request, or no keep-alive).
bool HandleOne(HostFixture& fixture, ConnectionFilterContext* context, std::string_view* bytes) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(HttpSession::HEADER_LIMIT);
  parser.body_limit(fixture.maxBody);
  parser.eager(true);
  beast::error_code ec;
  size_t used = parser.put(boost::asio::buffer(bytes->data(), bytes->size()), ec);
  bytes->remove_prefix(used);
  int refusal = ec == http::error::header_limit ? 431 : ec == http::error::body_limit ? 413 : 0;
  if (!refusal && parser.is_header_done() && parser.content_length() &&
      *parser.content_length() > fixture.maxBody)
    refusal = 413;
  if (!refusal && (ec || !parser.is_done())) return false;  // the session closes: no answer

  HttpRequest request;
  std::unique_ptr<Response> response;
  bool keepAlive = false;
  context->BeginRequest(&request);
  if (refusal) {
    response = MakeStatusResponse(refusal, false, false);
  } else {
    request = ToHostRequest(parser.get());
    keepAlive = parser.get().keep_alive();
    CheckUrlMapping(fixture.config.root, request.target);
    try {
      response = HandleRequest(fixture.config, fixture.module, context, &request, keepAlive);
    } catch (...) {  // the session answers 500 and goes on
      context->EndRequest();
      context->BeginRequest(&request);
      response = MakeStatusResponse(500, request.method == "HEAD", false);
    }
  }
  ProduceAll(response.get(), request.method == "HEAD");
  bool close = response->closeAfter || !keepAlive;
  response.reset();
  context->EndRequest();
  return !close;
}

}  // namespace

int FuzzHostRequest(const uint8_t* data, size_t size) {
  HostFixture& fixture = Fixture();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ConnectionFilterContext context(fixture.module);
  for (int i = 0; i < kMaxRequestsPerInput && !bytes.empty(); ++i)
    if (!HandleOne(fixture, &context, &bytes)) break;
  RemoveSideFiles(fixture.config.root);
  return 0;
}
