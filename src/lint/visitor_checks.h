#pragma once
// Visitor data that a page writes into itself unescaped: what a visitor sends (GET, POST,
// GETFORMFIELD, GETCOOKIE, a %HTTP_...% tag inside a block) reaching WRITE, directly or
// through variables and subroutine parameters, without ENCODEHTML on the way, can add
// markup or script to the page that the next reader runs (L206).
//
// Checked while the script is walked (script_walk.h), in the order of the text: each value
// is worked out as its expression is read, from what its variables hold at that moment; an
// assignment sets what its targets hold for what follows it, in whatever branch it stands.
// A definition's parameters hold what the CALLs that reach it pass. The page's run comes
// first and the bodies follow in CALL's order, so a CALL can give a parameter visitor data
// after its body was walked (a call back to an earlier definition, or from the body to
// itself): that body is then walked again for this check alone. A parameter's holding only
// rises (nothing, then tag text, then unescaped data), so no body is walked again more than
// twice for each of its parameters.
//
// What is kept: what each numbered variable holds in the run being walked, what each
// parameter holds, two flags for each definition, and one bit for each character of the
// page, which marks where a finding was given (overlapping bodies and bodies walked again
// read the same WRITE more than once).
#include <cstdint>
#include <string_view>
#include <vector>

#include "lint/definitions.h"
#include "lint/expression_reader.h"
#include "lint/findings.h"
#include "lint/name_table.h"
#include "lint/visitor_flow.h"

class VisitorChecks {
 public:
  static constexpr uint32_t NONE = UINT32_MAX;

  // text: the script's text (tags replaced by stand-ins), original: the page as written
  // (for the tags' own text), of the same length; tags: the page's %HTTP_...% tags.
  VisitorChecks(const std::vector<PageDefinition>& defs, std::string_view text,
                std::string_view original, const VisitorTags& tags, NameTable* bases,
                Findings* findings);

  // A run begins: the page's own (def null), or def's body, whose parameters hold what the
  // CALLs so far passed them and whose other variables hold nothing.
  void StartRun(const PageDefinition* def);

  // What the expression being read gets from the variable base read at offset (read: the
  // read's place among the statement's reads, ScriptUses::reads).
  VisitorTaint Read(uint32_t base, uint32_t offset, uint32_t read) const;
  // What a constant written at first..last gets: tag text when a %HTTP_...% tag stood there.
  VisitorTaint Constant(uint32_t first, uint32_t last) const;
  // A variable set by an assignment or through a function's &pointer.
  void Set(uint32_t base, const VisitorTaint& value);
  // A value that WRITE puts into the page: L206 when it holds unescaped visitor data (uses:
  // the statement's, which name the variable it came through).
  void Write(const VisitorTaint& value, const ScriptUses& uses);
  // The arguments a CALL passes to definition def (count of them, in order).
  void Pass(uint32_t def, const VisitorTaint* arguments, int count);

  // The next definition whose body is to be walked again for this check, or NONE; and how
  // many wait.
  uint32_t NextToFollow();
  size_t Waiting() const;

 private:
  struct Holding {
    uint32_t run = 0;  // the run it was set in: it holds nothing in any other
    uint32_t source = 0;
    uint8_t level = VisitorTaint::NONE;
    uint8_t kind = VisitorTaint::NAME;
  };
  enum DefinitionState : uint8_t { WALKED = 1, WAITING = 2 };

  static VisitorTaint Taint(const Holding& h);
  bool IsRequest(uint32_t base) const;
  Holding* ParameterOf(uint32_t def, int k);
  std::string_view Written(uint32_t offset) const;  // the name written at offset
  void Warn(const VisitorTaint& value, uint32_t at, std::string_view through);

  const std::vector<PageDefinition>& defs_;
  const std::string_view text_;
  const std::string_view original_;
  const VisitorTags& tags_;
  NameTable& bases_;
  Findings* const findings_;
  uint32_t run_ = 0;
  std::vector<Holding> held_;            // by base number
  std::vector<uint32_t> firstParameter_; // by definition, once any CALL passes visitor data
  std::vector<Holding> parameters_;      // of every definition, one after another
  std::vector<uint8_t> state_;           // by definition: DefinitionState
  std::vector<uint32_t> waiting_;        // definitions to walk again, in the order found
  size_t nextWaiting_ = 0;
  std::vector<bool> warned_;             // by offset, once any finding is given
};
