#pragma once
// The eighteen operators of the expression language: handlers with the same signature as
// the built-in functions', working in place on the DataStack.
#include "script/function_table.h"

int OpADD(DataStack* stack, int argc, ScriptRun& run);
int OpSUB(DataStack* stack, int argc, ScriptRun& run);
int OpMUL(DataStack* stack, int argc, ScriptRun& run);
int OpDIV(DataStack* stack, int argc, ScriptRun& run);
int OpEQ(DataStack* stack, int argc, ScriptRun& run);
int OpNE(DataStack* stack, int argc, ScriptRun& run);
int OpLT(DataStack* stack, int argc, ScriptRun& run);
int OpGE(DataStack* stack, int argc, ScriptRun& run);
int OpGT(DataStack* stack, int argc, ScriptRun& run);
int OpLE(DataStack* stack, int argc, ScriptRun& run);
int OpLOGAND(DataStack* stack, int argc, ScriptRun& run);
int OpLOGOR(DataStack* stack, int argc, ScriptRun& run);
int OpBITAND(DataStack* stack, int argc, ScriptRun& run);
int OpBITOR(DataStack* stack, int argc, ScriptRun& run);
int OpSHL(DataStack* stack, int argc, ScriptRun& run);
int OpSHR(DataStack* stack, int argc, ScriptRun& run);
int OpNOT(DataStack* stack, int argc, ScriptRun& run);
int OpNEG(DataStack* stack, int argc, ScriptRun& run);

// Pending-operator entries (kind, own precedence, internal name, operand count, handler),
// indexed by OperatorId.
enum OperatorId {
  OP_LOGOR, OP_LT, OP_GT, OP_LE, OP_GE, OP_EQ, OP_NE, OP_LOGAND, OP_ADD, OP_SUB, OP_BITOR,
  OP_MUL, OP_DIV, OP_BITAND, OP_SHL, OP_SHR, OP_NOT, OP_NEG, OPERATOR_COUNT
};
extern const std::array<OperatorEntry, OPERATOR_COUNT> OperatorTable;
