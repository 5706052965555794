// Parsing INI text, the reads made from a parsed copy, and the edits of a write.
#include <cstdint>
#include <cstring>

#include "platform/ini_document.h"
#include "platform/text.h"

using Document = IniSnapshot::Document;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// One line of the text: [start, contentEnd) without its end of line, next = the start of
// the following line.
struct Line {
  size_t start, contentEnd, next;
};

Line LineAt(const std::string& text, size_t start) {
  size_t nl = text.find('\n', start);
  size_t next = nl == std::string::npos ? text.size() : nl + 1;
  size_t end = nl == std::string::npos ? text.size() : nl;
  if (end > start && text[end - 1] == '\r') --end;
  return {start, end, next};
}

// A section header "[name]": the name between '[' and the first ']', trimmed.
bool ParseHeader(std::string_view line, std::string_view* name) {
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(line.substr(1, close - 1));
  return true;
}

bool ParseKeyLine(std::string_view line, std::string_view* name, std::string_view* value) {
  if (line.empty() || line.front() == ';') return false;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *name = Trim(line.substr(0, eq));
  if (name->empty()) return false;
  *value = Unquote(Trim(line.substr(eq + 1)));
  return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidSectionName(std::string_view s) {
  return !s.empty() && !HasLineBreak(s) && s.find(']') == std::string_view::npos &&
         Trim(s).size() == s.size();
}

bool ValidKeyName(std::string_view s) {
  return !s.empty() && !HasLineBreak(s) && s.find('=') == std::string_view::npos &&
         s.front() != '[' && s.front() != ';' && Trim(s).size() == s.size();
}

// Line breaks in a value become spaces, so a write never adds a line.
std::string OneLineValue(std::string_view value) {
  std::string v(value);
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

// The text between [from, to) replaced by insert.
std::string Splice(const std::string& text, size_t from, size_t to, std::string_view insert) {
  std::string out;
  out.reserve(text.size() - (to - from) + insert.size());
  out.append(text, 0, from);
  out.append(insert);
  out.append(text, to, std::string::npos);
  return out;
}

// Copies names as a list: each ended by a NUL, the list by one more NUL, cut to size
// (the last name is cut so that both final NULs fit). Returns the bytes written, final
// NUL excluded.
class NameList {
 public:
  NameList(char* out, size_t size) : out_(out), size_(size) {}
  bool Add(std::string_view name) {  // false once the buffer is full
    if (full_ || size_ < 2) return false;
    if (used_ > size_ - 2) {  // the names so far fill it exactly: no room for another
      full_ = true;
      return false;
    }
    size_t room = size_ - 2 - used_;  // keeps two bytes for the terminators
    if (name.size() > room) {
      std::memcpy(out_ + used_, name.data(), room);
      used_ += room;
      out_[used_++] = '\0';
      full_ = true;
      return false;
    }
    std::memcpy(out_ + used_, name.data(), name.size());
    used_ += name.size();
    out_[used_++] = '\0';
    return true;
  }
  size_t Finish() {
    if (size_ == 0) return 0;
    if (size_ == 1) {
      out_[0] = '\0';
      return 0;
    }
    if (used_ == 0) {  // an empty list is two NULs
      out_[0] = out_[1] = '\0';
      return 0;
    }
    out_[used_] = '\0';
    return full_ ? size_ - 2 : used_;
  }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
  bool full_ = false;
};

}  // namespace

// The names asked for are trimmed as the names in the file are, so " Config " finds
// [Config] (as the system's private-profile functions find it).
const Document::Section* Document::FindSection(std::string_view name) const {
  name = Trim(name);
  for (const Section& s : sections)
    if (AsciiEqualNoCase(s.name, name)) return &s;
  return nullptr;
}

const Document::Key* Document::FindKey(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  key = Trim(key);
  for (const Key& k : s->keys)
    if (AsciiEqualNoCase(k.name, key)) return &k;
  return nullptr;
}

std::shared_ptr<const Document> ParseIniText(std::string text, bool exists) {
  auto doc = std::make_shared<Document>();
  doc->text = std::move(text);
  doc->exists = exists;
  const std::string& t = doc->text;
  size_t firstNl = t.find('\n');
  if (firstNl != std::string::npos && firstNl > 0 && t[firstNl - 1] == '\r') doc->eol = "\r\n";

  Document::Section* current = nullptr;
  for (size_t pos = 0; pos < t.size();) {
    Line line = LineAt(t, pos);
    std::string_view content = Trim(std::string_view(t).substr(line.start, line.contentEnd - line.start));
    std::string_view name, value;
    if (ParseHeader(content, &name)) {
      if (current) current->end = line.start;
      doc->sections.push_back({name, line.start, line.next, t.size(), {}});
      current = &doc->sections.back();
    } else if (current && ParseKeyLine(content, &name, &value)) {
      current->keys.push_back({name, value, line.start, line.next});
      current->bodyEnd = line.next;
    } else if (current && !content.empty()) {
      current->bodyEnd = line.next;  // a comment or unknown line still belongs to it
    }
    pos = line.next;
  }
  return doc;
}

bool EditIniText(const Document& doc, const char* section, const char* key, const char* value,
                 std::string* out) {
  if (!section || !ValidSectionName(section)) return false;
  if (key && !ValidKeyName(key)) return false;
  const std::string& t = doc.text;
  const Document::Section* s = doc.FindSection(section);

  if (!key) {  // remove the whole section
    *out = s ? Splice(t, s->headerStart, s->end, "") : t;
    return true;
  }
  const Document::Key* k = nullptr;
  if (s)
    for (const Document::Key& candidate : s->keys)
      if (AsciiEqualNoCase(candidate.name, key)) {
        k = &candidate;
        break;
      }
  if (!value) {  // remove the key
    *out = k ? Splice(t, k->lineStart, k->lineEnd, "") : t;
    return true;
  }

  std::string eol(doc.eol);
  std::string entry = std::string(k ? k->name : std::string_view(key)) + "=" + OneLineValue(value);
  if (k) {
    bool hadEol = k->lineEnd > k->lineStart && t[k->lineEnd - 1] == '\n';
    *out = Splice(t, k->lineStart, k->lineEnd, entry + (hadEol ? eol : ""));
  } else if (s) {
    size_t at = s->bodyEnd;
    bool needsBreak = at > 0 && t[at - 1] != '\n';
    *out = Splice(t, at, at, (needsBreak ? eol : "") + entry + eol);
  } else {
    bool needsBreak = !t.empty() && t.back() != '\n';
    *out = t + (needsBreak ? eol : "") + "[" + section + "]" + eol + entry + eol;
  }
  return true;
}

size_t ReadIniKeys(const Document* doc, const char* section, char* out, size_t size) {
  NameList list(out, size);
  if (doc && section) {
    if (const Document::Section* s = doc->FindSection(section))
      for (const Document::Key& k : s->keys)
        if (!list.Add(k.name)) break;
  }
  return list.Finish();
}

static size_t ReadIniSectionNames(const Document* doc, char* out, size_t size) {
  NameList list(out, size);
  if (doc)
    for (const Document::Section& s : doc->sections)
      if (!s.name.empty() && !list.Add(s.name)) break;
  return list.Finish();
}

size_t ReadIniString(const Document* doc, const char* section, const char* key,
                     const char* def, char* out, size_t size) {
  if (!section) return ReadIniSectionNames(doc, out, size);
  if (!key) return ReadIniKeys(doc, section, out, size);
  const Document::Key* k = doc ? doc->FindKey(section, key) : nullptr;
  if (k) return CopyText(out, size, k->value);
  return CopyText(out, size, def ? def : "");
}

int ReadIniInt(const Document* doc, const char* section, const char* key, int def) {
  const Document::Key* k = doc && section && key ? doc->FindKey(section, key) : nullptr;
  if (!k || k->value.empty()) return def;
  std::string_view v = k->value;
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  // Digits past the 32-bit range wrap around, as the unsigned arithmetic gives them.
  uint32_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + uint32_t(v[i] - '0');
  if (negative) n = 0u - n;
  return int(int32_t(n));
}
