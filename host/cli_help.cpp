/*
 * Builds the help and version texts of the command line and brings a subcommand's arguments into
 * one form for its parser. Both jobs run on tables of OptionHelp: OptionLines lays a table out in
 * two columns for a help text, and NormalizeArguments looks each argument up in the table it is
 * given to learn whether a value belongs to it. The tables are function-local statics, built on
 * the first call and handed out by reference. An option left out of its table is therefore missing
 * from the help, and its --opt=VALUE form also reaches the parser unsplit.
 */
#include "cli_help.h"

#include <cstring>

#include "serve_options.h"

#ifndef QUIVEX_VERSION
// A build may define its own value, which has to be a quoted string because VersionText appends it
// to a std::string.
#define QUIVEX_VERSION "0"
#endif

namespace {

// OptionLines indents the line breaks of a meaning but copies a default as it stands, so the
// second line here carries its own spaces. They have to change together with COLUMN.
const char* const REGISTRY_FALLBACK =
    "$QUIVEX_REGISTRY, else\n"
    "                            ~/.config/quivex/registry.reg";

std::string YesNo(bool on) { return on ? "on" : "off"; }

// One option per entry: its words, then its meaning (a line break in it continues at the
// same column) and its default.
std::string OptionLines(const std::vector<OptionHelp>& options) {
  // Width of the left column, counted with the two leading spaces; meanings and defaults start
  // right after it.
  constexpr size_t COLUMN = 28;
  const std::string indent(COLUMN, ' ');
  std::string text;
  for (const OptionHelp& o : options) {
    std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    // "  --registry FILE" has 17 characters and is padded to 28. At 27 one space still separates
    // the columns; from 28 on there would be no gap, so the meaning moves to the next line, at the
    // same column.
    if (left.size() < COLUMN) left.resize(COLUMN, ' ');
    else left += "\n" + indent;
    std::string meaning;
    // Each line break is followed by 28 spaces, so the table entries hold bare "\n" and know
    // nothing of the layout.
    for (const char* c = o.meaning; *c; ++c)
      meaning += *c == '\n' ? "\n" + indent : std::string(1, *c);
    text += left + meaning + "\n" + indent + "default: " + o.fallback + "\n";
  }
  return text;
}

// Matches the whole name, case included: "--reg" does not find "--registry". The result points
// into the caller's vector and is good only while that vector stays unchanged.
const OptionHelp* Find(const std::vector<OptionHelp>& options, std::string_view name) {
  for (const OptionHelp& o : options)
    if (name == o.name) return &o;
  return nullptr;
}

const char* const VALUE_FORMS =
    "An option's value may follow it (--opt VALUE) or be joined to it (--opt=VALUE).\n";

}  // namespace

const std::vector<OptionHelp>& ExpandOptionHelp() {
  // The second field steers parsing as well as the help: with "TEXT" there, --data takes the next
  // argument as its value, while --debug, with nullptr, leaves it alone.
  static const std::vector<OptionHelp> options = {
      {"--registry", "FILE", REGISTRY_FALLBACK, "registry file of the module's settings"},
      {"--extension", nullptr, "off (through the filter)",
       "run the page through the extension entry point"},
      {"--headers", nullptr, "off", "print the response's header block before the body"},
      {"--var", "NAME=VALUE", "none",
       "set a server variable (REMOTE_ADDR, HTTP_USER_AGENT,\n"
       "any name); repeatable"},
      {"--query", "TEXT", "empty", "query string of the request (QUERY_STRING, GET)"},
      {"--data", "TEXT", "none (a GET request)",
       "request body, form-encoded; makes the request a POST"},
      {"--debug", nullptr, "off",
       "every module message also on stderr, one line each\n"
       "(page:line:column: E203 text), the error file and\n"
       "the event log as ever; header side files are kept"},
  };
  return options;
}

const std::vector<OptionHelp>& ServeOptionHelp() {
  static const std::vector<OptionHelp> options = [] {
    // Defaults are read from a default-constructed ServeOptions, so those entries follow the
    // struct when it changes. Others, such as --threads and --page-threads, are fixed text and
    // have to be kept in step by hand.
    const ServeOptions d;
    // d ends with this lambda, but fallback is a std::string and keeps its own copy. name, value
    // and meaning are bare pointers and must stay string literals.
    return std::vector<OptionHelp>{
        {"--root", "DIR", d.root, "document root"},
        {"--listen", "HOST:PORT", d.listenHost + ":" + std::to_string(d.listenPort),
         "address and port to listen on (port 0: any free one)"},
        {"--registry", "FILE", REGISTRY_FALLBACK, "registry file of the module's settings"},
        {"--threads", "N", "one per core", "I/O threads"},
        {"--max-body", "BYTES", std::to_string(d.maxBody),
         "largest request body; a longer one gets 413"},
        {"--max-bodies", "BYTES", std::to_string(d.maxBodies),
         "memory that request bodies may hold together; past\n"
         "it a body waits up to a second, then gets 503"},
        {"--timeout", "SECONDS", std::to_string(d.timeoutSeconds),
         "time a client has to send a request's header"},
        {"--body-timeout", "SECONDS", std::to_string(d.bodyTimeoutSeconds),
         "time a client has to send a request's body once\n"
         "there is room for it; past it: dropped"},
        {"--extension-prefix", "PATH", d.extensionPrefix,
         "URLs below PATH run the extension on the page\n"
         "that the rest of the URL names"},
        {"--trusted-proxy", "ADDR", "none",
         "on connections from ADDR, the client address is the\n"
         "right-most X-Forwarded-For entry that is not a\n"
         "trusted proxy (ADDR or ADDR/BITS; repeatable)"},
        {"--cache-control", "TEXT", "\"" + d.cacheControl + "\"",
         "Cache-Control of files sent unexpanded (empty: none)"},
        {"--page-threads", "N", "four per I/O thread, at least 8",
         "threads that page expansions may hold at once; a page\n"
         "that is not quick at most a quarter, such pages\n"
         "together three quarters; past that: 503"},
        {"--max-unsent", "BYTES", std::to_string(d.maxUnsent),
         "memory that answers not yet sent, and those expected\n"
         "of expansions in progress, may hold; past it: 503"},
        {"--user", "NAME", "the caller's user",
         "serve as NAME and its group once the port is bound\n"
         "(started as root)"},
        {"--resolve", nullptr, YesNo(d.resolve),
         "REMOTE_HOST by reverse lookup of the client address"},
        {"--quiet", nullptr, YesNo(d.quiet), "no access log line per request on stdout"},
        {"--debug", nullptr, YesNo(d.debug),
         "every module message also on stderr, one line each\n"
         "(page:line:column: E203 text), the error file and\n"
         "the event log as ever; header side files are kept"},
        {"--dev", nullptr, YesNo(d.dev),
         "development mode: a page that gave messages comes\n"
         "with a panel of them and of quivex lint's findings;\n"
         "pages reload when their files change; messages on\n"
         "stderr as with --debug; loopback addresses only"},
        {"--dev-remote", nullptr, YesNo(d.devRemote),
         "let --dev listen on an address other than loopback\n"
         "(every visitor then sees the panels)"},
    };
  }();
  return options;
}

const std::vector<OptionHelp>& LintOptionHelp() {
  static const std::vector<OptionHelp> options = {
      {"--registry", "FILE", REGISTRY_FALLBACK,
       "registry file of the module's settings (only read,\n"
       "never created)"},
      {"--format", "FORMAT", "text", "text (path:line:column: lines) or json"},
  };
  return options;
}

std::string MainHelpText() {
  return "usage: quivex expand PAGE [OPTIONS]   run one request for PAGE, print the body\n"
         "       quivex serve [OPTIONS]         serve a document root over HTTP/1.1\n"
         "       quivex lint [OPTIONS] PATH...  check pages without running them\n"
         "       quivex --version               print the version\n"
         "       quivex COMMAND --help          the options of a command\n"
         "\n"
         "expand and serve load libquivex.so and reach it through its ISAPI filter and\n"
         "extension entry points, as a web server does. quivex expand counts and logs a\n"
         "visit of PAGE each time it runs, like any request. quivex lint reads pages\n"
         "with the module's own code and writes nothing.\n";
}

std::string ExpandHelpText() {
  // The adjacent literals join into one before + applies, so its right side must be the
  // std::string from OptionLines; a + between two of the literals would not compile.
  return "usage: quivex expand PAGE [OPTIONS]\n"
         "\n"
         "Runs one request for PAGE (a file path) as the web server would, through the\n"
         "filter (or the extension with --extension), and prints the body it would send.\n"
         "The visit is counted and logged in PAGE's .ini and .log files. Exit status 0\n"
         "when there was a body, 1 when there was none (a missing page), 2 on a usage\n"
         "error.\n"
         "\n"
         "Options:\n" +
         OptionLines(ExpandOptionHelp()) + VALUE_FORMS;
}

std::string ServeHelpText() {
  return "usage: quivex serve [OPTIONS]\n"
         "\n"
         "Serves the document root over HTTP/1.1. Pages with an expandable extension are\n"
         "expanded through the module's filter; other files are sent as they are, with\n"
         "validators and byte ranges. SIGINT or SIGTERM stops the server after the\n"
         "requests in progress, which get six timeouts to finish; module calls still\n"
         "running then do not keep the process alive.\n"
         "\n"
         "Options:\n" +
         OptionLines(ServeOptionHelp()) + VALUE_FORMS;
}

std::string LintHelpText() {
  return "usage: quivex lint [OPTIONS] PATH...\n"
         "\n"
         "Checks pages the way a visit through the filter would read them, without\n"
         "running, counting or writing anything. A PATH that is a directory is searched\n"
         "for the pages the filter expands; only regular files are read, up to the\n"
         "largest page a visit expands. Each finding is printed as\n"
         "  path:line:column: error|warning: text [id]\n"
         "or, about a file as a whole (one that cannot be read), as path: error: ...\n"
         "A page shows its first 1000 findings and counts the rest. Exit status 1 when\n"
         "there is an error, 0 otherwise, 2 on a usage error.\n"
         "\n"
         "Options:\n" +
         OptionLines(LintOptionHelp()) + VALUE_FORMS;
}

std::string VersionText() { return std::string("quivex ") + QUIVEX_VERSION + "\n"; }

// Appends to *out without clearing it and writes *error only on failure, so callers should pass an
// empty vector.
bool NormalizeArguments(const std::vector<OptionHelp>& options, int argc, char** argv,
                        std::vector<std::string>* out, bool* help, std::string* error) {
  *help = false;
  // Starts at index 0: argv must begin with the subcommand's first argument, not with a program or
  // command name.
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      *help = true;
      // The scan goes on after a help request, so a later mistake such as --quiet=1 still returns
      // false, with *help already set.
      continue;
    }
    // Only the first '=' splits: "--var=NAME=VALUE" gives "--var" and "NAME=VALUE". Without any,
    // eq is npos and name is the whole argument.
    size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    // The "--" test keeps a page path such as "a=b.htm" out of the lookup, so it is passed on
    // whole.
    const OptionHelp* option = arg.substr(0, 2) == "--" ? Find(options, name) : nullptr;
    if (!option) {  // a PAGE, or an unknown option that the parser reports
      out->emplace_back(arg);
      continue;
    }
    out->emplace_back(name);
    if (eq != std::string_view::npos) {
      if (!option->value) {
        *error = std::string(name) + " takes no value";
        // *out then already holds the arguments before this one and the flag's own name, so it is
        // incomplete.
        return false;
      }
      // "--query=" yields an empty string as the value, which is still passed on as an argument of
      // its own.
      out->emplace_back(arg.substr(eq + 1));
    } else if (option->value && i + 1 < argc) {
      // Stepping i here keeps the value from being examined itself: in "--data --help" the second
      // word is data and does not ask for help. When the option is the last argument, its name
      // goes out alone and the parser has to deal with the absent value.
      out->emplace_back(argv[++i]);  // the value, even when it looks like an option
    }
  }
  return true;
}
