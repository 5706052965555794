// CREATEANCHORS: web addresses in plain text become HTML anchors.
#include <array>
#include <cstring>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "platform/text.h"

namespace {

// In this order: at one position the earlier scheme wins.
constexpr std::array<std::string_view, 8> kSchemes = {
    "file://", "http://", "gopher://", "ftp://", "mailto:", "telnet:", "https://", "news:"};

bool IsAddressChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr(".:_@/-\\?|&=", c) != nullptr;
}

struct SchemeHit {
  size_t position = std::string_view::npos;
  size_t length = 0;
};

SchemeHit FindScheme(std::string_view text, size_t from) {
  SchemeHit best;
  std::string_view rest = text.substr(from);
  for (std::string_view scheme : kSchemes) {
    size_t at = AsciiFindNoCase(rest, scheme);
    if (at != std::string_view::npos && (best.position == std::string_view::npos ||
                                         from + at < best.position)) {
      best.position = from + at;
      best.length = scheme.size();
    }
  }
  return best;
}

// The address without its scheme: after the first ':' and the '/' that directly follow it.
std::string_view DisplayText(std::string_view address) {
  size_t colon = address.find(':');
  size_t at = colon == std::string_view::npos ? 0 : colon + 1;
  while (at < address.size() && address[at] == '/') ++at;
  return address.substr(at);
}

// Output of at most cap-1 characters. Plain text may be cut anywhere; an anchor is
// written whole or not at all, and nothing is written after the first cut.
class AnchorWriter {
 public:
  AnchorWriter(char* out, size_t cap) : out_(out), cap_(cap) { out_[0] = '\0'; }
  bool Full() const { return full_; }
  void Text(std::string_view text) {
    if (full_) return;
    size_t room = cap_ - 1 - used_;
    if (text.size() > room) {
      text = text.substr(0, room);
      full_ = true;
    }
    Put(text);
  }
  void Anchor(std::string_view address) {
    if (full_) return;
    std::string_view display = DisplayText(address);
    static constexpr std::string_view kOpen = "<a href=\"", kMiddle = "\">", kClose = "</a>";
    size_t need = kOpen.size() + address.size() + kMiddle.size() + display.size() + kClose.size();
    if (need > cap_ - 1 - used_) {
      full_ = true;
      return;
    }
    Put(kOpen);
    Put(address);
    Put(kMiddle);
    Put(display);
    Put(kClose);
  }

 private:
  void Put(std::string_view text) {
    std::memcpy(out_ + used_, text.data(), text.size());
    used_ += text.size();
    out_[used_] = '\0';
  }
  char* out_;
  size_t cap_;
  size_t used_ = 0;
  bool full_ = false;
};

}  // namespace

QUIVEX_BUILTIN(CREATEANCHORS) {
  Value& s = stack->Arg(argc, 1);
  if (!CheckValueType(s, VT_STRING, "CREATEANCHORS() arg must be string", run.where)) return 0;
  std::string_view text(s.cValue.data());
  SchemeHit hit = FindScheme(text, 0);
  if (hit.position == std::string_view::npos)
    return library::ReturnString(stack, argc, s.cValue.data(), run);

  char out[VALUE_TEXT_SIZE];
  AnchorWriter writer(out, sizeof out);
  size_t done = 0;  // end of the previous address
  // Every turn consumes at least the scheme, so the loop ends within the text's length.
  while (hit.position != std::string_view::npos && !writer.Full()) {
    size_t end = hit.position + hit.length;
    while (end < text.size() && IsAddressChar(text[end])) ++end;
    writer.Text(text.substr(done, hit.position - done));
    writer.Anchor(text.substr(hit.position, end - hit.position));
    done = end;
    if (done >= text.size()) break;
    hit = FindScheme(text, done);
  }
  writer.Text(text.substr(done));
  return library::ReturnString(stack, argc, out, run);
}
