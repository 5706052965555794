// The command line: help texts that list every option the parsers accept, with their
// defaults; the --version word; both GNU forms of an option's value.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>

#include "cli_help.h"
#include "serve_fixture.h"
#include "serve_options.h"

namespace {

// Checks the command line from two sides: the built program is run through a shell for its exit
// status and output, while the help tables and option parsers are called directly. The options
// themselves are taken from the parsers' source text, so the tests need the source tree as well as
// the binary.
const std::string SOURCE = QUIVEX_SOURCE_DIR;
const std::string QUIVEX = std::string(QUIVEX_BIN_DIR) + "/quivex";

struct CliRun {
  int status = -1;
  std::string out;
};

// The arguments reach the shell unquoted, so callers must keep them free of characters it would
// interpret. Error messages arrive in out together with normal output. The pipe is read to its end
// before pclose, so the child cannot block on a full pipe.
CliRun Quivex(const std::string& args) {
  CliRun run;
  FILE* pipe = popen((QUIVEX + " " + args + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = pclose(pipe);
  // A child killed by a signal gives -1, which matches none of the expected statuses.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The option words a parser's source compares arguments with (arg == "--root").
std::set<std::string> OptionsParsedIn(const std::string& file) {
  std::set<std::string> options;
  std::string text = ReadFile(SOURCE + "/host/" + file);
  // Only comparisons spelled exactly this way are found, with lower-case letters and hyphens in
  // the name; an option compared in another form goes unnoticed here.
  std::regex word("arg == \"(--[a-z-]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    options.insert((*it)[1]);
  return options;
}

TEST(CommandLine, HelpAndVersionExitZeroOnStdout) {
  for (const char* args : {"--help", "-h", "expand --help", "serve --help", "serve --root x --help"}) {
    CliRun run = Quivex(std::string(args) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_NE(run.out.find("usage: quivex"), std::string::npos) << args;
  }
  CliRun version = Quivex("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("quivex [0-9]+\\.[0-9]+\n"))) << version.out;
  EXPECT_EQ(Quivex("").status, 2);
  EXPECT_EQ(Quivex("frobnicate").status, 2);
}

TEST(CommandLine, EveryOptionTheParsersKnowIsInTheHelpAndTheReference) {
  const std::string reference = ReadFile(SOURCE + "/docs/command-line.md");
  struct Command {
    const char* source;
    std::string help;
    const std::vector<OptionHelp>* table;
  };
  for (const Command& c : {Command{"serve_options.cpp", ServeHelpText(), &ServeOptionHelp()},
                           Command{"expand.cpp", ExpandHelpText(), &ExpandOptionHelp()}}) {
    std::set<std::string> parsed = OptionsParsedIn(c.source);
    // If the parser's style changes and the pattern stops matching, this fails before the
    // comparisons below.
    ASSERT_GE(parsed.size(), 5u) << c.source;
    std::set<std::string> described;
    for (const OptionHelp& o : *c.table) described.insert(o.name);
    // Equality works both ways: an option without a help entry fails, and so does an entry no
    // parser compares.
    EXPECT_EQ(parsed, described) << c.source;
    for (const std::string& option : parsed) {
      // The spaces on both sides keep a longer option from standing in for this one. The reference
      // is searched with the opening backtick only, since a value may follow inside the same
      // quotes.
      EXPECT_NE(c.help.find("  " + option + " "), std::string::npos) << option;
      EXPECT_NE(reference.find("`" + option), std::string::npos) << option << " in docs";
    }
    for (const OptionHelp& o : *c.table) EXPECT_FALSE(o.fallback.empty()) << o.name;
  }
  // The defaults shown are the parser's own.
  const ServeOptions defaults;
  EXPECT_NE(ServeHelpText().find("default: " + std::to_string(defaults.maxBody)), std::string::npos);
  EXPECT_NE(ServeHelpText().find("default: " + defaults.listenHost + ":" +
                                 std::to_string(defaults.listenPort)),
            std::string::npos);
}

TEST(CommandLine, ValuesFollowOrJoinTheirOption) {
  for (const std::vector<const char*>& words :
       {std::vector<const char*>{"--root", "/srv", "--listen", "0.0.0.0:81", "--cache-control",
                                 "max-age=5", "--trusted-proxy", "10.0.0.0/8", "--quiet"},
        std::vector<const char*>{"--root=/srv", "--listen=0.0.0.0:81", "--cache-control=max-age=5",
                                 "--trusted-proxy=10.0.0.0/8", "--quiet"}}) {
    std::vector<std::string> args;
    // Starts as true so that the check below proves the call cleared it.
    bool help = true;
    std::string error;
    ASSERT_TRUE(NormalizeArguments(ServeOptionHelp(), int(words.size()),
                                   const_cast<char**>(words.data()), &args, &help, &error));
    EXPECT_FALSE(help);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged while argv is in
    // use. There is no program name in front: index 0 is already an option.
    for (std::string& a : args) argv.push_back(a.data());
    ServeOptions o;
    ASSERT_TRUE(ParseServeOptions(int(argv.size()), argv.data(), &o, &error)) << error;
    EXPECT_EQ(o.root, "/srv");
    EXPECT_EQ(o.listenHost, "0.0.0.0");
    EXPECT_EQ(o.listenPort, 81);
    EXPECT_EQ(o.cacheControl, "max-age=5");
    EXPECT_EQ(o.trustedProxies, std::vector<std::string>{"10.0.0.0/8"});
    EXPECT_TRUE(o.quiet);
  }
  // A value that looks like an option is still the value.
  ScratchDir dir;
  WriteFile(dir / "p.htm", "<!Quivex>[%QUERY_STRING%]");
  // The / binds tighter than +, so each path is joined before the text around it. Here --headers
  // is the value of --query and must appear between the page's brackets.
  CliRun run = Quivex("expand " + dir / "p.htm" + " --registry=" + dir / "r.reg" + " --query --headers");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[--headers]"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("HTTP/1.1"), std::string::npos);

  CliRun flag = Quivex("expand " + dir / "p.htm" + " --debug=yes");
  EXPECT_EQ(flag.status, 2);
  EXPECT_NE(flag.out.find("--debug takes no value"), std::string::npos) << flag.out;
  // 300 is too large for an IPv4 octet; the next command ends before its option's value.
  EXPECT_EQ(Quivex("serve --trusted-proxy=300.1.1.1").status, 2);
  EXPECT_EQ(Quivex("serve --cache-control").status, 2);
}

}  // namespace
