/*
 * Runs the server binary as a background process and talks to it from outside with curl, so a test
 * sees what a client would see. StartServer learns the port from the address the server prints and
 * the process id from a file the shell writes; Url builds on that port and StopServer signals that
 * id. Both are cleared on stop, so a URL is good only between the two calls. Captured output,
 * headers and bodies pass through files in the scratch directory.
 */
#include "serve_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string HeaderValue(const std::string& headers, const std::string& name) {
  std::string lowerHeaders = headers, lowerName = name + ":";
  for (char& c : lowerHeaders) c = char(tolower(static_cast<unsigned char>(c)));
  for (char& c : lowerName) c = char(tolower(static_cast<unsigned char>(c)));
  // The last match wins, as the text may hold several header blocks. The leading newline keeps
  // "Type" from matching inside "Content-Type". Lowering keeps the length, so the offset also fits
  // the original.
  size_t at = lowerHeaders.rfind("\n" + lowerName);
  if (at == std::string::npos) return "";
  size_t start = at + 1 + lowerName.size();
  size_t end = headers.find('\r', start);
  std::string value = headers.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

void ServeTest::StartServer(const std::string& options) {
  std::filesystem::create_directories(root());
  std::string command = "QUIVEX_REGISTRY=" + Quote(dir_ / "registry.reg") + " exec " +
                        Quote(std::string(QUIVEX_BIN_DIR) + "/quivex") + " serve --root " +
                        Quote(root()) + " --listen 127.0.0.1:0 --threads 4 " + options +
                        " >" + Quote(dir_ / "serve.out") + " 2>" + Quote(dir_ / "serve.err");
  // The exec in the command replaces the subshell, so $! is the server's own process id.
  std::system(("(" + command + ") & echo $! >" + Quote(dir_ / "serve.pid")).c_str());
  for (int i = 0; i < 100 && port_.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string out = ServerOutput();
    size_t at = out.find("http://127.0.0.1:");
    if (at == std::string::npos) continue;
    size_t start = at + 17, end = out.find('/', start);
    port_ = out.substr(start, end - start);
  }
  pid_ = ReadFile(dir_ / "serve.pid");
  while (!pid_.empty() && (pid_.back() == '\n' || pid_.back() == ' ')) pid_.pop_back();
  ASSERT_FALSE(port_.empty()) << "server did not start: " << ReadFile(dir_ / "serve.err");
}

bool ServeTest::StopServer() {
  if (pid_.empty()) return true;
  std::system(("kill -TERM " + pid_ + " 2>/dev/null").c_str());
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    // Signal 0 only asks whether the process exists; the command fails once it is gone.
    ended = std::system(("kill -0 " + pid_ + " 2>/dev/null").c_str()) != 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!ended) std::system(("kill -KILL " + pid_ + " 2>/dev/null").c_str());
  pid_.clear();
  port_.clear();
  return ended;
}

std::string ServeTest::Url(const std::string& path) const {
  return "http://127.0.0.1:" + port_ + path;
}

CurlResult ServeTest::Curl(const std::string& args) {
  std::string headers = dir_ / "curl.headers", body = dir_ / "curl.body";
  // Without this, a request that gets no answer would show the previous response's files.
  std::filesystem::remove(headers);
  std::filesystem::remove(body);
  std::string status = Shell("curl -s --max-time 20 -D " + Quote(headers) + " -o " +
                             Quote(body) + " -w '%{http_code}' " + args);
  CurlResult result;
  result.status = std::atoi(status.c_str());
  result.headers = ReadFile(headers);
  result.body = ReadFile(body);
  return result;
}

std::string ServeTest::Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}
