#include "filtered_file.h"

#include <array>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "http_dates.h"
#include "mime_types.h"
#include "server_variables.h"
#include "static_file.h"
#include "system.h"

namespace {

constexpr size_t PHYSICAL_PATH_BUFFER = 4096;
constexpr size_t HEADER_BUFFER = 16384;  // room for 32 lines of 255 characters
// Both the most that is read from the file at once and the buffer size told to the filter.
constexpr DWORD CHUNK = 8192;
// A filter that announces more than it delivers is given this many empty notifications
// in a row before the host gives up on the response.
constexpr int MAX_EMPTY_NOTIFICATIONS = 4;

// The Content-Length of a header block, or -1 when it has none. Only the starts of lines
// are compared (a byte-by-byte comparison at every position cost more than the rest of the
// header's handling).
long long ContentLengthOf(std::string_view block) {
  constexpr std::string_view name = "\ncontent-length:";
  for (size_t i = block.find('\n'); i != std::string_view::npos && i + name.size() <= block.size();
       i = block.find('\n', i + 1)) {
    if (strncasecmp(block.data() + i, name.data(), name.size()) != 0) continue;
    size_t p = i + name.size();
    while (p < block.size() && block[p] == ' ') ++p;
    long long value = 0;
    size_t digits = 0;
    while (p < block.size() && block[p] >= '0' && block[p] <= '9' && digits < 18) {
      value = value * 10 + (block[p++] - '0');
      ++digits;
    }
    return digits ? value : -1;
  }
  return -1;
}

int StatusOf(std::string_view block) {
  // "HTTP/1.1 200 ..."
  if (block.size() < 12 || block.substr(0, 5) != "HTTP/") return 200;
  size_t space = block.find(' ');
  // In "HTTP/1.1 404 Not Found" the space is at 8, so the digits are read from 9 to 11. A block
  // that doesn't have this form counts as 200.
  if (space == std::string_view::npos || space + 4 > block.size()) return 200;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (block[i] < '0' || block[i] > '9') return 200;
    status = status * 10 + (block[i] - '0');
  }
  return status;
}

class FilteredFileResponse : public Response {
 public:
  FilteredFileResponse(const Module& module, ConnectionFilterContext* context,
                       std::unique_ptr<ServedFile> file, std::string block, bool head)
      : module_(module), context_(context), file_(std::move(file)), head_(head) {
    // Filtering the header here makes status, announced_ and closeAfter known before the first
    // Produce.
    RunHeaderNotification(std::move(block));
  }

  // Returns true while more may follow. The header block isn't counted against the budget, and the
  // last chunk may go past it, because the budget is checked only between chunks.
  bool Produce(std::string* out, size_t budget) override {
    if (!headerSent_) {
      *out += headerBlock;
      headerSent_ = true;
      // For HEAD or a length of 0 the filter gets no body notification.
      if (head_ || announced_ == 0) return false;
    }
    size_t produced = 0;
    while (produced < budget) {
      // Stops at the announced length even when the file has bytes left, since more would run into
      // the next response on the connection.
      if (announced_ >= 0 && (long long)(bodyBytes) >= announced_) return false;
      size_t n = NextChunk(out);
      if (n == SIZE_MAX) return false;
      produced += n;
    }
    return true;
  }

 private:
  void RunHeaderNotification(std::string block) {
    std::array<char, HEADER_BUFFER> buffer;  // filled up to n (and terminated), not zeroed
    size_t n = std::min(block.size(), buffer.size());
    std::memcpy(buffer.data(), block.data(), n);
    if (n < buffer.size()) buffer[n] = '\0';
    HTTP_FILTER_RAW_DATA raw{buffer.data(), DWORD(n), DWORD(buffer.size()), 0};
    module_.HttpFilterProc(context_->get(), SF_NOTIFY_SEND_RAW_DATA, &raw);
    headerBlock = std::move(block);  // its room takes the final block, as a rule
    headerBlock.assign(static_cast<const char*>(raw.pvInData),
                       std::min<size_t>(raw.cbInData, HEADER_BUFFER));
    status = StatusOf(headerBlock);
    announced_ = ContentLengthOf(headerBlock);
    if (announced_ < 0) closeAfter = true;  // the end of the body is the connection's end
  }

  // One body notification: a chunk of the file, or an empty chunk past its end. Appends
  // what the filter leaves, cut at the announced length. SIZE_MAX: the body is over.
  size_t NextChunk(std::string* out) {
    std::array<char, CHUNK> chunk;
    long long n = 0;
    if (!fileDone_) {
      n = file_->Read(chunk.data(), chunk.size());
      // A failed read is treated like the end of the file. With an announced length the
      // notifications go on with empty chunks, so that the filter can deliver the rest: a file of
      // 100 bytes announced as 250 still has 150 to come.
      if (n <= 0) {
        fileDone_ = true;
        n = 0;
        if (announced_ < 0) return SIZE_MAX;
      }
    }
    HTTP_FILTER_RAW_DATA raw{chunk.data(), DWORD(n), CHUNK, 0};
    module_.HttpFilterProc(context_->get(), SF_NOTIFY_SEND_RAW_DATA, &raw);
    // The filter may shorten, swallow or replace the chunk; a null pointer counts as nothing left.
    size_t take = raw.pvInData ? raw.cbInData : 0;
    // With 10000 announced and 8192 sent, a chunk of 4096 is cut to 1808. Produce calls only while
    // bytes are missing, so the difference is above zero.
    if (announced_ >= 0)
      take = std::min<unsigned long long>(take, announced_ - (long long)bodyBytes);
    out->append(static_cast<const char*>(raw.pvInData), take);
    bodyBytes += take;
    // Empty results count only once the file is done; before that, the filter may swallow a chunk
    // and the next read goes on.
    if (take == 0 && fileDone_ && ++emptyInARow_ >= MAX_EMPTY_NOTIFICATIONS) {
      closeAfter = true;  // shorter than announced: the client sees the connection end
      return SIZE_MAX;
    }
    // Bytes delivered after the file's end start the count again, so only an unbroken run of empty
    // results ends the body.
    if (take) emptyInARow_ = 0;
    return take;
  }

  const Module& module_;
  // Not owned: it must outlive this response.
  ConnectionFilterContext* context_;
  std::unique_ptr<ServedFile> file_;
  bool head_;
  bool headerSent_ = false;
  bool fileDone_ = false;
  // -1 means that no length was announced.
  long long announced_ = -1;
  int emptyInARow_ = 0;
};

// Room for a usual header block, so that it is built in one allocation.
constexpr size_t HEADER_BLOCK_ROOM = 384;

void AppendBaseHeaders(std::string* block, int status, bool keepAlive) {
  *block += "HTTP/1.1 ";
  *block += std::to_string(status);
  *block += ' ';
  *block += StatusText(status);
  *block += "\r\nServer: ";
  *block += SERVER_SOFTWARE;
  *block += "\r\nDate: ";
  *block += HttpDateNow();
  *block += "\r\n";
  if (!keepAlive) *block += "Connection: close\r\n";
}

std::string BaseHeaders(int status, bool keepAlive) {
  std::string block;
  block.reserve(HEADER_BLOCK_ROOM);
  AppendBaseHeaders(&block, status, keepAlive);
  return block;
}

void AppendValidators(std::string* block, const StaticValidators& file,
                      const std::string& cacheControl) {
  *block += "Last-Modified: ";
  *block += file.lastModified();
  *block += "\r\nETag: ";
  *block += file.etag();
  *block += "\r\n";
  if (!cacheControl.empty()) {
    *block += "Cache-Control: ";
    *block += cacheControl;
    *block += "\r\n";
  }
}

// A file the filter left alone, as browsers expect it: validators, the cache policy, 304
// for a conditional request it satisfies, one byte range (206) or 416.
std::unique_ptr<Response> ServeUnexpandedFile(const Module& module,
                                              ConnectionFilterContext* context,
                                              std::unique_ptr<ServedFile> served,
                                              const char* path,
                                              const FileRequestOptions& options) {
  const StaticValidators file = ValidatorsOf(*served);
  if (IsNotModified(*options.request, file)) {
    std::string block = BaseHeaders(304, options.keepAlive);
    AppendValidators(&block, file, options.cacheControl);
    block += "\r\n";
    auto response = std::make_unique<StringResponse>(304, std::move(block), "", false);
    response->closeAfter = !options.keepAlive;
    return response;
  }
  const uint64_t size = served->Size();
  ByteRange range{0, size};
  RangeAnswer answer = SelectRange(*options.request, file, size, &range);
  if (answer == RangeAnswer::Unsatisfiable) {
    return MakeStatusResponse(416, options.head, options.keepAlive,
                              "Content-Range: bytes */" + std::to_string(size) + "\r\n");
  }
  if (answer == RangeAnswer::Partial && !served->Seek(range.first)) {
    answer = RangeAnswer::Whole;
    range = ByteRange{0, size};
  }
  int status = answer == RangeAnswer::Partial ? 206 : 200;
  std::string block = BaseHeaders(status, options.keepAlive);
  block += "Content-Type: ";
  block += ContentTypeOf(path);
  block += "\r\n";
  AppendValidators(&block, file, options.cacheControl);
  block += "Accept-Ranges: bytes\r\n";
  if (status == 206) {
    block += "Content-Range: bytes ";
    block += std::to_string(range.first);
    block += '-';
    block += std::to_string(range.first + range.length - 1);
    block += '/';
    block += std::to_string(size);
    block += "\r\n";
  }
  block += "Content-Length: ";
  block += std::to_string(range.length);
  block += "\r\n\r\n";
  auto response = std::make_unique<FilteredFileResponse>(module, context, std::move(served),
                                                         std::move(block), options.head);
  if (!options.keepAlive) response->closeAfter = true;
  return response;
}

}  // namespace

const char* StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // A text rather than null, since callers append the result to strings.
    default: return "Unknown";
  }
}

// The extra headers must be whole lines, each with its line end, because the next header follows
// directly. Content-Length gives the page's size for HEAD too.
std::unique_ptr<Response> MakeStatusResponse(int status, bool head, bool keepAlive,
                                             const std::string& extraHeaders) {
  std::string body = "<html><head><title>" + std::to_string(status) + " " +
                     StatusText(status) + "</title></head><body><h1>" +
                     std::to_string(status) + " " + StatusText(status) +
                     "</h1></body></html>\n";
  std::string block = BaseHeaders(status, keepAlive);
  block += extraHeaders;
  block += "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n";
  auto response = std::make_unique<StringResponse>(status, std::move(block), std::move(body),
                                                   !head);
  response->closeAfter = !keepAlive;
  return response;
}

std::unique_ptr<Response> MakeRefusedResponse(PageGate::Verdict verdict, bool head,
                                              bool keepAlive) {
  auto response = MakeStatusResponse(503, head, keepAlive, "Retry-After: 1\r\n");
  // Only MemoryFull leaves the flag false.
  response->refusedForNow = verdict != PageGate::Verdict::MemoryFull;
  return response;
}

std::unique_ptr<Response> ServeFileThroughFilter(const Module& module,
                                                 ConnectionFilterContext* context,
                                                 const std::string& physicalPath,
                                                 const FileRequestOptions& options) {
  std::array<char, PHYSICAL_PATH_BUFFER> path;
  // The file is opened, and judged, before the module sees its name: a side file, or a
  // link to one, is neither expanded nor sent.
  auto file = std::make_unique<ServedFile>();
  quivex::ServedFile verdict = file->Open(physicalPath.c_str());
  if (verdict != quivex::ServedFile::Allowed && verdict != quivex::ServedFile::Missing)
    return MakeStatusResponse(404, options.head, options.keepAlive);
  // Where the system knows the file by several names (Windows: a short 8.3 name), the
  // module is handed its final one, so that the page's side files are always the same.
  const std::string_view named = file->FinalPath().empty() ? std::string_view(physicalPath)
                                                           : std::string_view(file->FinalPath());
  if (named.size() >= path.size()) return MakeStatusResponse(404, options.head, options.keepAlive);
  PageGate::Pass pass;  // until the URL map, which runs the expansion, is over
  if (options.gate) {
    uint64_t page = file->IsOpen() ? PageGate::PageOf(file->Device(), file->Inode())
                                   : PageGate::PageOf(physicalPath);
    PageGate::Verdict admitted = options.gate->Enter(page, &pass);
    if (admitted != PageGate::Verdict::Admitted)
      return MakeRefusedResponse(admitted, options.head, options.keepAlive);
  }
  std::memcpy(path.data(), named.data(), named.size());
  path[named.size()] = '\0';
  HTTP_FILTER_URL_MAP map{physicalPath.c_str(), path.data(), DWORD(path.size())};
  module.HttpFilterProc(context->get(), SF_NOTIFY_URL_MAP, &map);
  path.back() = '\0';
  pass.Answered(context->MemoryHeld());

  // Only a regular file is served, never a pipe or a device; the module may have named
  // another file (a fallback page), which is judged in turn.
  if (!file->IsOpen() || named != path.data()) {
    if (!path[0] || file->Open(path.data()) != quivex::ServedFile::Allowed) file->Close();
  }
  // Nothing to substitute into: the request's end tells the module that its text is not
  // sent.
  if (!file->IsOpen()) return MakeStatusResponse(404, options.head, options.keepAlive);

  // An expanded page is new on every request: it never gets validators, a 304 or a range.
  if (!context->HoldsText() && options.request)
    return ServeUnexpandedFile(module, context, std::move(file), path.data(), options);

  std::string block = BaseHeaders(200, options.keepAlive);
  block += "Content-Type: ";
  block += ContentTypeOf(path.data());
  block += "\r\nContent-Length: ";
  block += std::to_string(file->Size());
  block += "\r\n\r\n";
  auto response = std::make_unique<FilteredFileResponse>(module, context, std::move(file),
                                                         std::move(block), options.head);
  if (!options.keepAlive) response->closeAfter = true;
  return response;
}
