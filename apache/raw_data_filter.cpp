#include "raw_data_filter.h"

#include <apr_buckets.h>
#include <http_protocol.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "apache_module.h"
#include "header_block.h"

namespace {

constexpr const char* FILTER_NAME = "QUIVEX_RAW_DATA";
constexpr size_t HEADER_BUFFER = 16384;  // room for 32 lines of 255 characters
constexpr DWORD BODY_CHUNK = 8192;
// A filter that announces more than it delivers is given this many empty notifications
// in a row before the response is ended.
constexpr int MAX_EMPTY_NOTIFICATIONS = 4;

ap_filter_rec_t* g_filter = nullptr;

struct RawDataState {
  RequestFilterContext* context;
  bool substituted;  // the header block and the text have gone down the chain
};

// The header notification: the block built from the response, rewritten by the library,
// applied back. Gives the length the rewritten block announces (-1: none).
apr_off_t RewriteHeader(const Module& library, request_rec* r, RequestFilterContext* context) {
  std::string block = BuildHeaderBlock(r);
  // Room for what the library adds (eight lines of at most 1089 bytes): a block that
  // leaves less gets room of its own from the request's pool; nothing of it is cut here.
  std::array<char, HEADER_BUFFER> room;
  char* buffer = room.data();
  size_t size = room.size();
  if (block.size() >= HEADER_BUFFER / 2) {
    size = block.size() + HEADER_BUFFER;
    buffer = static_cast<char*>(apr_palloc(r->pool, size));
  }
  std::memcpy(buffer, block.data(), block.size());
  buffer[block.size()] = '\0';
  HTTP_FILTER_RAW_DATA raw{buffer, DWORD(block.size()), DWORD(size), 0};
  library.HttpFilterProc(&context->pfc, SF_NOTIFY_SEND_RAW_DATA, &raw);
  size_t length = raw.pvInData ? std::min<size_t>(raw.cbInData, size) : 0;
  apr_off_t announced = -1;
  ApplyHeaderText(r, {static_cast<const char*>(raw.pvInData), length}, HeaderTextUse::Replace,
                  &announced);
  return announced;
}

// Appends [data, data + length) to out: from the request's pool memory without a copy,
// otherwise as a transient bucket that is copied when set aside.
void AppendBody(apr_bucket_brigade* out, request_rec* r, const RequestFilterContext& context,
                const char* data, apr_size_t length) {
  if (length == 0) return;
  apr_bucket* b = context.OwnsMemory(data, length)
                      ? apr_bucket_pool_create(data, length, r->pool, out->bucket_alloc)
                      : apr_bucket_transient_create(data, length, out->bucket_alloc);
  APR_BRIGADE_INSERT_TAIL(out, b);
}

// The body notifications: each gives the next piece of the expanded text (8192 bytes at
// most) until the library has none left or the announced length is reached. The bytes
// the server read from the file are never looked at, so none are passed in. Gives the
// number of bytes appended to out.
apr_off_t SubstituteBody(const Module& library, request_rec* r, RequestFilterContext* context,
                         apr_off_t announced, apr_bucket_brigade* out) {
  std::array<char, BODY_CHUNK> chunk;  // handed over empty: never read
  apr_off_t sent = 0;
  const char* runStart = nullptr;  // consecutive pieces go out as one bucket
  apr_size_t runLength = 0;
  int emptyInARow = 0;
  while (context->pfc.pFilterContext && (announced < 0 || sent < announced)) {
    HTTP_FILTER_RAW_DATA raw{chunk.data(), 0, BODY_CHUNK, 0};
    library.HttpFilterProc(&context->pfc, SF_NOTIFY_SEND_RAW_DATA, &raw);
    apr_size_t take = raw.pvInData ? raw.cbInData : 0;
    if (announced >= 0) take = apr_size_t(std::min<apr_off_t>(apr_off_t(take), announced - sent));
    if (take == 0) {
      if (++emptyInARow >= MAX_EMPTY_NOTIFICATIONS) break;
      continue;
    }
    emptyInARow = 0;
    const char* data = static_cast<const char*>(raw.pvInData);
    if (runStart && data == runStart + runLength) {
      runLength += take;
    } else {
      AppendBody(out, r, *context, runStart, runLength);
      runStart = data;
      runLength = take;
    }
    sent += apr_off_t(take);
  }
  AppendBody(out, r, *context, runStart, runLength);
  return sent;
}

// The header block and the whole body, before anything has gone out.
void Substitute(const Module& library, request_rec* r, RequestFilterContext* context,
                apr_bucket_brigade* out) {
  apr_off_t announced = RewriteHeader(library, r, context);
  apr_off_t sent = SubstituteBody(library, r, context, announced, out);
  if (announced >= 0 && sent < announced) {
    // The header is not out yet: announce what there is rather than break the framing.
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                  "the expanded page gave %" APR_OFF_T_FMT " of the %" APR_OFF_T_FMT
                  " bytes it announced", sent, announced);
    ap_set_content_length(r, sent);
  }
}

apr_status_t RawDataFilter(ap_filter_t* f, apr_bucket_brigade* bb) {
  auto* state = static_cast<RawDataState*>(f->ctx);
  request_rec* r = f->r;
  const Module* library = LoadedLibrary();
  apr_bucket_brigade* out = apr_brigade_create(r->pool, f->c->bucket_alloc);
  bool failed = false;
  if (!state->substituted && library) {
    state->substituted = true;
    try {
      Substitute(*library, r, state->context, out);
    } catch (...) {
      failed = true;  // nothing may escape into the server (memory ran out)
    }
  }
  if (failed) {
    // Nothing has gone out yet: the server answers with its error response instead.
    apr_brigade_cleanup(out);
    APR_BRIGADE_INSERT_TAIL(out, ap_bucket_error_create(HTTP_INTERNAL_SERVER_ERROR, nullptr,
                                                        r->pool, f->c->bucket_alloc));
  }
  // The file's data never goes out; what is not data (end of stream, flushes) does.
  while (!APR_BRIGADE_EMPTY(bb)) {
    apr_bucket* b = APR_BRIGADE_FIRST(bb);
    APR_BUCKET_REMOVE(b);
    if (APR_BUCKET_IS_METADATA(b)) {
      APR_BRIGADE_INSERT_TAIL(out, b);
    } else {
      apr_bucket_delete(b);
    }
  }
  if (APR_BRIGADE_EMPTY(out)) return APR_SUCCESS;
  return ap_pass_brigade(f->next, out);
}

}  // namespace

// The expanded text takes the place of the file itself, so the filter comes before every
// other content filter (those that AddOutputFilter adds are in place before the URL map):
// mod_include, mod_deflate and the like work on the expanded text.
void RegisterRawDataFilter() {
  g_filter = ap_register_output_filter(FILTER_NAME, RawDataFilter, nullptr,
                                       static_cast<ap_filter_type>(AP_FTYPE_RESOURCE - 1));
}

void AddRawDataFilter(request_rec* r, RequestFilterContext* context) {
  auto* state = static_cast<RawDataState*>(apr_palloc(r->pool, sizeof(RawDataState)));
  *state = RawDataState{context, false};
  ap_add_output_filter_handle(g_filter, state, r, r->connection);
}
