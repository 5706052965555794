#pragma once
// The checker's own findings, for mistakes that no visit reports or that a visit reports
// without saying why. Their ids start with "L" so that they never meet the module's
// numbers; where a visit gives a message of its own, the checker gives that message with
// its number instead (see README, quivex lint).
//
// L0xx: the page file itself (without a position in it); L1xx: markup, the control tag and
// tags; L2xx: command blocks; L3xx: subroutines;
// L4xx: variables and loops.
struct LintMessage {
  const char* id;
  bool error;
  const char* format;  // one %s, filled with the finding's argument, or none
};

inline constexpr LintMessage LINT_CANNOT_READ{
    "L001", true, "Cannot read the page: %s"};
inline constexpr LintMessage LINT_NOT_REGULAR{
    "L002", true, "Not a regular file (%s): only regular files are checked"};
inline constexpr LintMessage LINT_TOO_LARGE{
    "L003", true, "%s"};
inline constexpr LintMessage LINT_MORE_FINDINGS{
    "L004", false, "%s"};
inline constexpr LintMessage LINT_UNKNOWN_OPTION{
    "L101", false, "Unknown control tag option '%s'"};
inline constexpr LintMessage LINT_OPTION_DOES_NOTHING{
    "L102", false, "%s"};
inline constexpr LintMessage LINT_LONG_TAG{
    "L103", false, "Not a tag: %s (a tag name has at most 31 characters)"};
inline constexpr LintMessage LINT_DELIMITER_IN_ELEMENT{
    "L104", false, "%s"};
inline constexpr LintMessage LINT_UNCLOSED_BLOCK{
    "L201", true, "%s"};
inline constexpr LintMessage LINT_UNKNOWN_FUNCTION{
    "L202", true, "Unknown function '%s'"};
inline constexpr LintMessage LINT_UNKNOWN_COMMAND{
    "L203", false, "Unknown command '%s' (without '=' the block assigns to a variable of that name)"};
inline constexpr LintMessage LINT_IGNORED_TEXT{
    "L204", false, "Text after the statement is ignored: '%s'"};
inline constexpr LintMessage LINT_UNMATCHED_KEYWORD{
    "L205", false, "%s"};
inline constexpr LintMessage LINT_UNESCAPED_VISITOR_DATA{
    "L206", false, "%s"};
inline constexpr LintMessage LINT_DEFINED_TWICE{
    "L301", false, "Subroutine '%s' is defined twice; CALL finds the first definition"};
inline constexpr LintMessage LINT_NEVER_CALLED{
    "L302", false, "Subroutine '%s' is never called"};
inline constexpr LintMessage LINT_UNREACHABLE_DEFINITION{
    "L303", false, "%s"};
inline constexpr LintMessage LINT_FEWER_ARGUMENTS{
    "L304", false, "%s"};
inline constexpr LintMessage LINT_BODIES_NOT_CHECKED{
    "L305", false, "%s"};
inline constexpr LintMessage LINT_CONSTANT_LOOP{
    "L401", false, "%s"};
