// Reading and editing the registry export text format.
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/registry.h"
#include "platform/registry_document.h"
#include "platform/text.h"

namespace {

// Matched exactly, case included, after trimming. The choice decides whether hex text data is read
// as UTF-16LE or as plain bytes.
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

struct RootAlias {
  std::string_view name;
  int root;
};
constexpr RootAlias kRoots[] = {
    {"HKEY_CLASSES_ROOT", 0}, {"HKEY_CURRENT_USER", 1}, {"HKEY_LOCAL_MACHINE", 2},
    {"HKCR", 0},              {"HKCU", 1},              {"HKLM", 2},
    // Valid roots that this module does not serve: their keys load as nothing.
    {"HKEY_USERS", -1},       {"HKEY_CURRENT_CONFIG", -1}, {"HKU", -1}, {"HKCC", -1},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns go too, so CRLF files need no handling of their own. The result is a view into
// the same text, not a copy.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is no surrogate; Utf16ToUtf8 replaces lone ones first. Example: U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE bytes to UTF-8; a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  size_t n = bytes.size() / 2;
  // The casts to uint8_t matter where char is signed: a byte such as 0xAC would otherwise extend
  // its sign into the high bits.
  auto unit = [&](size_t i) {
    return uint32_t(uint8_t(bytes[2 * i])) | uint32_t(uint8_t(bytes[2 * i + 1])) << 8;
  };
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = unit(i);
    // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = U+1F600, and the extra ++i consumes the second unit.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      AppendUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(&out, 0xFFFD);
    } else {
      AppendUtf8(&out, u);
    }
  }
  return out;
}

// UTF-8 to UTF-16LE; bytes that are no valid UTF-8 pass as single code units.
std::string Utf8ToUtf16(std::string_view s) {
  std::string out;
  auto put = [&](uint32_t u) {
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
  };
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    // The lead byte gives the sequence length and its own payload bits; the loop below adds six
    // bits for each continuation byte.
    if (c >= 0xF0 && c < 0xF8) len = 4, cp = c & 0x07;
    else if (c >= 0xE0) len = 3, cp = c & 0x0F;
    else if (c >= 0xC0) len = 2, cp = c & 0x1F;
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    bool valid = len == 1 || i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k) {
      uint8_t cc = uint8_t(s[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is consumed, so the bytes after it are examined again on their own. A
    // stray E9 becomes the unit 00E9.
    if (!valid) cp = c, len = 1;
    if (cp >= 0x10000) {
      // The reverse of the pair decoding above: U+1F600 leaves 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  return out;
}

// A quoted text with \\ and \" escapes, starting at s[0] == '"'. Gives the text and the
// rest after the closing quote.
bool ParseQuoted(std::string_view s, std::string* text, std::string_view* rest) {
  if (s.empty() || s.front() != '"') return false;
  text->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    // A backslash before any other character stands for itself, so \n in the file is two
    // characters, not a line break.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      text->push_back(s[++i]);
    } else if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    } else {
      text->push_back(c);
    }
  }
  // No closing quote was found; text then holds what was read so far and must not be used.
  return false;
}

// The inverse of ParseQuoted: it escapes exactly the two characters that ParseQuoted unescapes.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Bytes are separated by commas, with blanks allowed around them. Empty input gives no bytes and
// succeeds, and a trailing comma is accepted: "0a, ff," gives 0A FF.
bool ParseHexBytes(std::string_view s, std::string* out) {
  out->clear();
  while (true) {
    s = Trim(s);
    if (s.empty()) return true;
    int hi = HexDigit(s[0]);
    if (hi < 0) return false;
    int value = hi;
    size_t used = 1;
    // A single digit is a whole byte, so "1" gives 01. After two digits a comma or the end must
    // follow, so "0aff" fails.
    if (s.size() > 1 && HexDigit(s[1]) >= 0) value = hi * 16 + HexDigit(s[1]), used = 2;
    out->push_back(char(value));
    s = Trim(s.substr(used));
    if (s.empty()) return true;
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return AsciiStartsWithNoCase(s, prefix);
}

// The data part of a value line: "text", dword:n, hex:.., hex(t):..; "-" (a deletion)
// gives type REG_NONE with deleted set.
bool ParseData(std::string_view s, bool unicode, uint32_t* type, std::string* data,
               bool* deleted) {
  *deleted = false;
  s = Trim(s);
  if (s == "-") {
    *deleted = true;
    return true;
  }
  if (!s.empty() && s.front() == '"') {
    std::string_view rest;
    if (!ParseQuoted(s, data, &rest) || !Trim(rest).empty()) return false;
    // The stored data includes the terminator that REG_SZ promises, so "ab" becomes three bytes.
    data->push_back('\0');
    *type = REG_SZ;
    return true;
  }
  if (StartsWithNoCase(s, "dword:")) {
    std::string_view digits = Trim(s.substr(6));
    // At most eight digits, so n cannot overflow 32 bits. "dword:1f" is stored little-endian as 1F
    // 00 00 00.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      n = n * 16 + uint32_t(HexDigit(c));
    }
    data->assign({char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)});
    *type = REG_DWORD;
    return true;
  }
  if (!StartsWithNoCase(s, "hex")) return false;
  s.remove_prefix(3);
  uint32_t t = REG_BINARY;
  if (!s.empty() && s.front() == '(') {
    size_t close = s.find(')');
    // close is counted from the opening parenthesis: "(7)" gives 2. Below 2 there are no digits,
    // above 9 there are more than eight and t could overflow.
    if (close == std::string_view::npos || close < 2 || close > 9) return false;
    t = 0;
    for (char c : s.substr(1, close - 1)) {
      if (HexDigit(c) < 0) return false;
      t = t * 16 + uint32_t(HexDigit(c));
    }
    s.remove_prefix(close + 1);
  }
  if (s.empty() || s.front() != ':') return false;
  std::string bytes;
  if (!ParseHexBytes(s.substr(1), &bytes)) return false;
  // Only these types are text and are converted, and only in a version 5 file. There 41,00,00,00
  // becomes "A" and its NUL, while REG_BINARY keeps its bytes.
  bool text = t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ;
  *data = text && unicode ? Utf16ToUtf8(bytes) : bytes;
  *type = t;
  return true;
}

// "[root\path]" or "[-root\path]" (a deletion).
bool ParseKeyHeader(std::string_view line, int* root, std::string* path, bool* deleted) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  std::string_view inner = line.substr(1, line.size() - 2);
  *deleted = !inner.empty() && inner.front() == '-';
  if (*deleted) inner.remove_prefix(1);
  // Without a backslash the whole of inner is the root name and the path is empty, so a header may
  // name a root alone.
  size_t slash = inner.find('\\');
  std::string_view rootName = inner.substr(0, slash);
  bool known = false;
  for (const RootAlias& r : kRoots)
    if (AsciiEqualNoCase(r.name, rootName)) *root = r.root, known = true;
  if (!known) return false;
  return NormalizeKeyPath(slash == std::string_view::npos ? "" : inner.substr(slash + 1), path);
}

// A value line: name ("@" or quoted) '=' data. Gives the name and the data text.
bool SplitValueLine(std::string_view line, std::string* name, std::string_view* data) {
  std::string_view rest;
  if (!line.empty() && line.front() == '@') {
    name->clear();
    rest = line.substr(1);
  } else if (!ParseQuoted(line, name, &rest)) {
    return false;
  }
  rest = Trim(rest);
  // data starts right after the equals sign and is not trimmed here; ParseData does that.
  if (rest.empty() || rest.front() != '=') return false;
  *data = rest.substr(1);
  return true;
}

struct PhysicalLine {
  size_t start, end, next;  // content [start, end), next line at next
};

// A last line without a line break has end and next both at the text size, which ends the caller's
// loop.
PhysicalLine LineAt(std::string_view t, size_t pos) {
  size_t nl = t.find('\n', pos);
  if (nl == std::string_view::npos) return {pos, t.size(), t.size()};
  return {pos, nl, nl + 1};
}

// Without a byte order mark the bytes are taken as they are. A mark is removed, so the offsets in
// the document count from the first real character.
std::string DecodeFileText(std::string_view bytes) {
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
    return Utf16ToUtf8(bytes.substr(2));
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0)
    return std::string(bytes.substr(3));
  return std::string(bytes);
}

// Fills a document in one pass over its text. Section picks the key that later lines belong to,
// and Value adds to that key, so the lines must be handled in file order.
class Loader {
 public:
  Loader(RegistryDocument* doc, std::vector<RegistryMalformedLine>* malformed)
      : doc_(doc), malformed_(malformed) {}

  void Run() {
    // The offsets stored in keys and values point into this text, so it must not change after
    // loading.
    std::string_view t = doc_->text;
    size_t firstNl = t.find('\n');
    // The first line alone decides the line ending that later edits use; a file with mixed endings
    // keeps its other lines as they are.
    if (firstNl != std::string_view::npos && firstNl > 0 && t[firstNl - 1] == '\r')
      doc_->eol = "\r\n";
    bool headerSeen = false;
    size_t lineNo = 0;
    for (size_t pos = 0; pos < t.size();) {
      PhysicalLine pl = LineAt(t, pos);
      size_t firstLineNo = ++lineNo;
      std::string_view content = Trim(t.substr(pl.start, pl.end - pl.start));
      size_t lineStart = pl.start;
      pos = pl.next;
      // Blank and comment lines do not move insertAt, so a new value lands before the comments
      // that follow a key's last value.
      if (content.empty() || content.front() == ';') continue;
      if (!headerSeen) {
        headerSeen = true;
        if (content == kHeader5 || content == kHeader4) {
          doc_->unicode = content == kHeader5;
          continue;
        }
        // The line is still handled below, so a file that begins directly with a section keeps
        // that section.
        Malformed(firstLineNo, content);  // no header: read on as version 5
      }
      if (content.front() == '[') {
        Section(firstLineNo, content, pl.next);
        continue;
      }
      std::string logical(content);
      std::string name;
      std::string_view data;
      // Hex data may go on over lines that end in a backslash.
      if (SplitValueLine(content, &name, &data) && StartsWithNoCase(Trim(data), "hex")) {
        while (!logical.empty() && logical.back() == '\\' && pos < t.size()) {
          logical.pop_back();
          PhysicalLine more = LineAt(t, pos);
          logical += Trim(t.substr(more.start, more.end - more.start));
          pos = more.next;
          ++lineNo;
        }
      }
      // pos is past the continuation lines by now, so the stored range covers the whole value and
      // an edit replaces all its lines.
      Value(firstLineNo, logical, lineStart, pos);
    }
  }

 private:
  void Malformed(size_t line, std::string_view text) {
    // The text is cut to 80 bytes, so long lines that begin alike look the same to the once-only
    // reporting.
    if (malformed_) malformed_->push_back({line, std::string(text.substr(0, 80))});
  }

  void Section(size_t lineNo, std::string_view content, size_t next) {
    int root = -1;
    std::string path;
    bool deleted = false;
    // Cleared first, so that after a malformed or skipped header no value falls to the previous
    // key.
    current_.reset();
    if (!ParseKeyHeader(content, &root, &path, &deleted)) {
      Malformed(lineNo, content);
      skipping_ = true;  // its values have no key to go to
      return;
    }
    skipping_ = deleted || root < 0;
    if (skipping_) return;
    std::string id = KeyId(root, path);
    auto found = doc_->index.find(id);
    if (found == doc_->index.end()) {
      // The position is taken before the push_back, so it is the index of the record about to be
      // added.
      found = doc_->index.emplace(id, doc_->keys.size()).first;
      doc_->keys.push_back({root, path, {}, next});
      MarkExisting(root, path);
    }
    current_ = found->second;
    // A key may have several sections, also in different letter case. They share one record, and
    // new values go to the last section.
    doc_->keys[*current_].insertAt = next;
  }

  void Value(size_t lineNo, std::string_view logical, size_t start, size_t end) {
    std::string name, data;
    std::string_view dataText;
    uint32_t type = 0;
    bool deleted = false;
    // Checked before skipping_, so malformed lines are reported under skipped sections too.
    if (!SplitValueLine(logical, &name, &dataText) ||
        !ParseData(dataText, doc_->unicode, &type, &data, &deleted)) {
      Malformed(lineNo, logical);
      return;
    }
    if (skipping_) return;
    if (!current_) {
      Malformed(lineNo, logical);  // a value before any key
      return;
    }
    RegistryKeyRecord& key = doc_->keys[*current_];
    // Moves on with each value line, a deletion included, so that insertAt stays behind the
    // section's last value line.
    key.insertAt = end;
    // A repeated name keeps its place in the order but takes the later line's data and offsets, so
    // an edit changes the line that counts when the file is read again.
    for (size_t i = 0; i < key.values.size(); ++i)
      if (AsciiEqualNoCase(key.values[i].name, name)) {
        if (deleted) {
          key.values.erase(key.values.begin() + long(i));
        } else {
          key.values[i].type = type;
          key.values[i].data = std::move(data);
          key.values[i].lineStart = start;
          key.values[i].lineEnd = end;
        }
        return;
      }
    if (!deleted) key.values.push_back({std::move(name), type, std::move(data), start, end});
  }

  // For A\B\C this adds A\B\C, A\B and A, which makes parents without a section of their own
  // exist.
  void MarkExisting(int root, std::string_view path) {
    for (;;) {
      doc_->existing.insert(KeyId(root, path));
      size_t slash = path.rfind('\\');
      if (slash == std::string_view::npos) break;
      path = path.substr(0, slash);
    }
  }

  RegistryDocument* doc_;
  std::vector<RegistryMalformedLine>* malformed_;
  // An index, not a pointer, because keys may reallocate as it grows. Empty before the first
  // section and under skipped ones.
  std::optional<size_t> current_;
  bool skipping_ = false;
};

// The line of one value, without its end of line.
bool ValueLine(const RegistryDocument& doc, std::string_view name, uint32_t type,
               std::string_view data, std::string* line) {
  // Such a name would break the line in two or end it early. The explicit length 3 keeps the NUL
  // in the search set.
  if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  *line = name.empty() ? "@=" : Quote(name) + "=";
  char buf[16];
  // A REG_DWORD of another size cannot be written as dword: and falls through to hex(4), which
  // keeps its bytes.
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t n = uint32_t(uint8_t(data[0])) | uint32_t(uint8_t(data[1])) << 8 |
                 uint32_t(uint8_t(data[2])) << 16 | uint32_t(uint8_t(data[3])) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    *line += buf;
    return true;
  }
  std::string_view text = data;
  // The one NUL dropped here is added again by ParseData. A NUL further inside sends the text to
  // the hex form.
  if (type == REG_SZ && !text.empty() && text.back() == '\0') text.remove_suffix(1);
  if (type == REG_SZ && text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
    *line += Quote(text);
    return true;
  }
  // Anything else as hex bytes; texts with line breaks too, so no value spans lines.
  bool unicodeText = doc.unicode && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ);
  // Matches the conversion in ParseData, so the data reads back the same under this file's header.
  std::string bytes = unicodeText ? Utf8ToUtf16(data) : std::string(data);
  if (type == REG_BINARY) {
    *line += "hex:";
  } else {
    // The longest result, "hex(ffffffff):", has 14 characters and fits buf with its NUL.
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    *line += buf;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", unsigned(uint8_t(bytes[i])));
    *line += buf;
  }
  return true;
}

// Replaces the range [from, to) with insert; with from equal to to it only inserts.
std::string Splice(std::string_view text, size_t from, size_t to, std::string_view insert) {
  std::string out;
  out.reserve(text.size() + insert.size());
  out.append(text.substr(0, from));
  out.append(insert);
  out.append(text.substr(to));
  return out;
}

std::string HeaderLine(int root, std::string_view path) {
  std::string line = "[";
  line += RootName(root);
  if (!path.empty()) line += "\\" + std::string(path);
  return line + "]";
}

}  // namespace

const char* RootName(int root) {
  switch (root) {
    case 0: return "HKEY_CLASSES_ROOT";
    case 1: return "HKEY_CURRENT_USER";
    default: return "HKEY_LOCAL_MACHINE";
  }
}

// The root must be a single digit. Root 2 with SYSTEM\Foo gives 2\system\foo, so keys that differ
// only in ASCII case share one id.
std::string KeyId(int root, std::string_view path) {
  std::string id;
  id.reserve(path.size() + 2);
  id.push_back(char('0' + root));
  id.push_back('\\');
  for (char c : path) id.push_back(AsciiLower(c));
  return id;
}

bool NormalizeKeyPath(std::string_view path, std::string* out) {
  out->clear();
  while (!path.empty()) {
    size_t slash = path.find('\\');
    std::string_view part = path.substr(0, slash);
    if (part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    if (!part.empty()) {
      if (!out->empty()) out->push_back('\\');
      out->append(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

// Finds only keys with a section of their own; for a key known just as a parent it gives null
// although Exists is true. The pointer lives as long as the document.
const RegistryKeyRecord* RegistryDocument::Find(int root, std::string_view path) const {
  auto found = index.find(KeyId(root, path));
  return found == index.end() ? nullptr : &keys[found->second];
}

// The root itself has the empty path and exists even in an empty document.
bool RegistryDocument::Exists(int root, std::string_view path) const {
  return path.empty() || existing.count(KeyId(root, path)) > 0;
}

// The document is filled before it is handed out as const, so threads can share it without a lock.
// malformed may be null when the list is not wanted.
std::shared_ptr<const RegistryDocument> ParseRegistryText(std::string_view bytes,
                                                          std::vector<RegistryMalformedLine>* malformed) {
  auto doc = std::make_shared<RegistryDocument>();
  doc->text = DecodeFileText(bytes);
  Loader(doc.get(), malformed).Run();
  return doc;
}

std::string DefaultRegistryText() {
  return std::string(kHeader5) + "\n\n" +
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC]\n\n"
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters]\n";
}

bool RegistryTextWithKey(const RegistryDocument& doc, int root, std::string_view path,
                         std::string* out) {
  // A key that has a section, or a root, gives the text unchanged, which UpdateRegistry takes as
  // success without a write.
  if (doc.Find(root, path) || path.empty()) {
    *out = doc.text;
    return true;
  }
  std::string eol(doc.eol);
  *out = doc.text;
  // An empty document has unicode set by default, so the version 5 header agrees with how values
  // are encoded for it.
  if (out->empty()) *out = std::string(kHeader5) + eol;
  // Without this break the new header would run on from an unfinished last line.
  if (out->back() != '\n') *out += eol;
  *out += eol + HeaderLine(root, path) + eol;
  return true;
}

bool RegistryTextWithValue(const RegistryDocument& doc, int root, std::string_view path,
                           std::string_view name, uint32_t type, std::string_view data,
                           std::string* out) {
  std::string line;
  if (!ValueLine(doc, name, type, data, &line)) return false;
  std::string eol(doc.eol);
  const RegistryKeyRecord* key = doc.Find(root, path);
  if (!key) {  // the key exists only as the parent of others: give it a section
    std::string withKey;
    // A new section ends the text, so the value line appended after it belongs to that key.
    RegistryTextWithKey(doc, root, path, &withKey);
    *out = withKey + line + eol;
    return true;
  }
  for (const RegistryValue& v : key->values)
    if (AsciiEqualNoCase(v.name, name)) {
      // The range includes the old line break, so it is put back; a last line that had none stays
      // without one.
      bool hadEol = v.lineEnd > v.lineStart && doc.text[v.lineEnd - 1] == '\n';
      *out = Splice(doc.text, v.lineStart, v.lineEnd, line + (hadEol ? eol : ""));
      return true;
    }
  size_t at = key->insertAt;
  // This happens when the key's last line ends the file without a break; the new value would
  // otherwise join that line.
  bool needsBreak = at > 0 && doc.text[at - 1] != '\n';
  *out = Splice(doc.text, at, at, (needsBreak ? eol : "") + line + eol);
  return true;
}
