#include "lint/page_checks.h"

#include <array>
#include <functional>
#include <cstring>

#include "core/settings.h"
#include "expander/substitute.h"
#include "expander/tag_sources.h"
#include "expander/tag_table.h"
#include "platform/text.h"
#include "script/vblock.h"

namespace {

// The option words, each tested with the blank before it.
constexpr std::array<const char*, 10> kOptionWords = {
    "noexpand", "expand", "execute", "noexecute", "nolog",
    "noini", "justcount", "noctags", "nortags", "ignorecache"};

bool IsOptionWord(std::string_view word) {
  for (const char* known : kOptionWords)
    if (word == known) return true;
  return false;
}

// Why an option does nothing for a page the filter serves, or null when it works.
const char* UselessBecause(std::string_view word, bool expanded) {
  const Settings& s = g_Settings;
  if (word == "expand")
    return s.ExpandByDefault ? "pages are expanded by default (ExpandByDefault)" : nullptr;
  if (word == "noexpand")
    return s.ExpandByDefault ? nullptr
                             : "pages are expanded only with ' expand' (ExpandByDefault is 0)";
  if (!expanded) return "the page is not expanded";
  if (word == "execute")
    return s.ExecuteByDefault ? "pages with a control tag execute by default (ExecuteByDefault)"
                              : nullptr;
  if (word == "noexecute")
    return s.ExecuteByDefault
               ? nullptr
               : "pages with a control tag execute only with ' execute' (ExecuteByDefault is 0)";
  if (word == "noini") return "it applies only when the extension serves the page";
  return nullptr;
}

}  // namespace

void CheckControlOptions(std::string_view control, size_t at, bool expanded, Findings* findings) {
  // The first word is the tag's own "<!---Quivex" or "<!Quivex"; a word glued to it is none
  // of the options, which begin with a blank.
  const size_t nameLength = control.substr(0, 5) == "<!---" ? 11 : 8;
  size_t i = 0;
  while (i < control.size()) {
    while (i < control.size() && IsBlank(control[i])) ++i;
    const size_t start = i;
    while (i < control.size() && !IsBlank(control[i])) ++i;
    if (start == i) break;
    size_t first = start == 0 ? nameLength : start;
    if (first >= i) continue;
    std::string_view word = control.substr(first, i - first);
    while (!word.empty() && word.back() == '-') word.remove_suffix(1);  // the comment's end
    if (word.empty()) continue;
    const std::string option = " " + std::string(word);
    if (start == 0 || !IsOptionWord(word)) {
      findings->AddLint(at + first, LINT_UNKNOWN_OPTION, option);
      continue;
    }
    if (const char* why = UselessBecause(word, expanded)) {
      findings->AddLint(at + first, LINT_OPTION_DOES_NOTHING,
                        "Control tag option '" + option + "' does nothing: " + why);
    }
  }
}

namespace {

// Whether a visit resolves the tag KEY, in the order of its rules (expander/tag_resolve.cpp):
// the table, server variables asked for on demand, the client's host, user tags, random
// tags. Entries a visit adds to the table are added here too, so that the table fills as it
// would.
bool ResolvesTag(PageContext* page, std::string_view key) {
  if (FindTag(page->tags, key)) return true;
  if (AsciiStartsWithNoCase(key, "%HTTP_") || key == "%CurrentClientHost%") {
    AddTag(&page->tags, key, "");
    return true;
  }
  char value[TAG_VALUE_SIZE];
  if (page->bUserTags && page->tags.iCount < MAX_TAGS &&
      LookUpUserTag(*page, key, value, sizeof value)) {
    AddTag(&page->tags, key, value);
    return true;
  }
  return page->bRandomTags && DrawRandomTag(page, key, value, sizeof value);
}

// The tags found unknown last, by a hash of their key: a tag that nothing resolves stays
// unknown (the table only grows, and a visit would look it up in the same files again), so
// a page that repeats one is not looked up in the .ini and the registry for each time.
class UnknownTags {
 public:
  bool Has(std::string_view key) const { return places_[Place(key)] == key; }
  void Add(std::string_view key) { places_[Place(key)].assign(key); }

 private:
  static size_t Place(std::string_view key) { return std::hash<std::string_view>{}(key) % 64; }
  std::array<std::string, 64> places_;
};

bool LooksLikeTagName(std::string_view text) {
  for (char c : text)
    if (!IsNameChar(c)) return false;
  return true;
}

}  // namespace

void CheckTags(PageContext* page, std::string* text, std::vector<TagNote>* notes) {
  const std::string_view start(page->cTagStart.data(), size_t(page->iTagStartLen));
  const std::string_view end(page->cTagEnd.data(), size_t(page->iTagEndLen));
  // The walk reads the text ahead of what a stand-in replaces, so it may change behind it.
  const std::string_view view(*text);
  std::string key;
  UnknownTags unknown;
  WalkTags(
      view, start, end, [](std::string_view) {},
      [&](std::string_view name, size_t at) {
        key.assign("%").append(name).append("%");
        const size_t length = start.size() + name.size() + end.size();
        if (unknown.Has(key) || !ResolvesTag(page, key)) {
          unknown.Add(key);
          notes->push_back({uint32_t(at), uint32_t(length), false});
          return;
        }
        // "%%" stands for one percent sign; any other tag for an operand.
        char* p = text->data() + at;
        const char first = key == "%%" ? '%' : '0';
        for (size_t k = 0; k < length; ++k)
          if (p[k] != '\n') p[k] = k == 0 ? first : ' ';
      },
      [&](std::string_view inside, size_t at) {
        if (!LooksLikeTagName(inside)) return;
        notes->push_back({uint32_t(at), uint32_t(start.size() + inside.size() + end.size()), true});
      });
}

void ReportTags(const std::vector<TagNote>& notes, std::string_view original,
                Findings* findings) {
  for (const TagNote& note : notes) {
    const std::string_view written = original.substr(note.offset, note.length);
    if (note.tooLong) {
      findings->AddLint(note.offset, LINT_LONG_TAG, written);
    } else {
      const std::string tag(written);
      findings->AddSystem(note.offset, MSG_WARNING, 106, "Tag %s is unknown", tag.c_str());
    }
  }
}

void CheckElements(std::string_view text, std::string_view commandStart, bool hasControlTag,
                   Findings* findings) {
  for (std::string_view element : {std::string_view("style"), std::string_view("script")}) {
    const std::string open = "<" + std::string(element);
    const std::string close = "</" + std::string(element);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t at = AsciiFindNoCase(text.substr(pos), open);
      if (at == std::string_view::npos) break;
      at += pos;
      const size_t after = at + open.size();
      pos = after;
      if (after < text.size() && !IsBlank(text[after]) && text[after] != '>' && text[after] != '/')
        continue;  // <styles>, <scripting>: another element
      const size_t gt = text.find('>', after);
      if (gt == std::string_view::npos) break;
      size_t end = AsciiFindNoCase(text.substr(gt), close);
      end = end == std::string_view::npos ? text.size() : gt + end;
      const size_t command = text.substr(0, end).find(commandStart, gt + 1);
      pos = end;
      if (command == std::string_view::npos) continue;
      const std::string message =
          "Command delimiter '" + std::string(commandStart) + "' inside <" + std::string(element) +
          ">: " + (hasControlTag ? "the page executes" : "a page without a control tag executes") +
          ", so this text runs as a command block";
      findings->AddLint(command, LINT_DELIMITER_IN_ELEMENT, message);
      findings->Quiet(command, end);
    }
  }
}
