// Formats of the model's action lists, command records and dependency
// programs.  The model data is made of these records (static, constant
// initialised); the PCL core's interpreter and the journal recorder's
// interpreter read them.
//
// The records hold native pointers, so they take their natural layout on
// a 64-bit build; never walk them by 32-bit byte offsets.
#pragma once

#include <cstdint>

// Printer languages, used as the channel of a command record.
enum PdlLanguage : uint32_t {
  PDL_NONE = 0,        // no language sent yet (fresh PDEV)
  PDL_PJL = 1,
  PDL_PCL = 2,
  PDL_HPGL = 3,        // HP-GL/2
  PDL_HPGL_LABEL = 4,  // HP-GL/2 label text, inside an LB instruction
};

// ---------------------------------------------------------------------------
// Dependency programs: postfix words ending with DEP_END.  A word is an
// operator (-1 .. -42 where known), a literal (bits 14 and 15 clear) or a
// setting reference (UICB offset: area tag in bits 14-15, byte offset in
// bits 0-13).

enum DepOp : int32_t {
  DEP_EQ = -1,
  DEP_NE = -2,
  DEP_AND = -3,  // both non-zero
  DEP_OR = -4,   // either non-zero
  DEP_NOT = -5,
  DEP_GT = -6,
  DEP_LT = -7,
  DEP_GE = -8,
  DEP_LE = -9,
  DEP_END = -10,
  DEP_USE_SAVED = -11,
  DEP_USE_CURRENT = -12,
  DEP_BITAND = -14,
  DEP_BITOR = -15,
  DEP_BITXOR = -16,
  DEP_ADD = -17,
  DEP_SUB = -18,
  DEP_MUL = -19,
  DEP_DIV = -20,
  DEP_MOD = -21,
  DEP_SAVED_U8 = -24,  // operand: byte offset
  DEP_SAVED_U16 = -25,
  DEP_SAVED_I32 = -26,
  DEP_CURRENT_U8 = -28,
  DEP_CURRENT_U16 = -29,
  DEP_CURRENT_I32 = -30,
  DEP_PARAM = -31,
  DEP_CURRENT_STRLEN = -32,  // operand: byte offset
  DEP_SAVED_STRLEN = -33,
  DEP_STORE_U8 = -34,  // operand: byte offset in the current block
  DEP_STORE_U16 = -35,
  DEP_STORE_I32 = -36,
  DEP_DEFAULT_U8 = -38,  // operand: byte offset in the default block
  DEP_DEFAULT_U16 = -39,
  DEP_DEFAULT_I32 = -40,
  DEP_LITERAL = -41,  // operand: the literal
  DEP_ZERO = -42,
};

// ---------------------------------------------------------------------------
// Action lists.

enum ActionOpcode : uint32_t {
  ACT_RETURN = 0,     // back to the node after the latest call or branch
  ACT_END = 1,        // leave the interpreter
  ACT_BRANCH = 2,     // ConditionalAction
  ACT_NOP = 3,
  ACT_ADDON = 4,      // AddOnCallRecord
  ACT_COMMAND = 5,    // ActionRecord -> CommandRecord
  ACT_TABLE = 6,      // ActionRecord -> CommandRecord rows, by a variable
  ACT_NUMBER = 7,     // ActionRecord: variable in decimal
  ACT_STRING = 8,     // ActionRecord: 8-bit string variable
  ACT_ESCAPE = 9,     // ActionRecord: escape template with a variable
  ACT_PAGEFRAME = 10, // PCL picture frame
  ACT_WRITECALL = 12, // WriteCallRecord -> ModelWriteCallBack
  ACT_STREAM = 17,    // StreamAction
  ACT_LOOP = 18,      // LoopAction
  ACT_CALL = 19,      // argument is a list
  ACT_COPYFLAGS = 20, // code 0-7
};

// Variable areas of action records, stream actions and loops.
enum ActionVarArea : uint32_t {
  VAR_PDEV = 0,   // PDEV field, by its position number (PDEV_DOCNAME)
  VAR_BLOCK = 1,  // settings block, byte offset from its start
  VAR_PS = 2,     // PS area of the block
  VAR_SS = 3,     // SS area of the block
};

// PDEV variable positions the model data uses.
constexpr int32_t PDEV_DOCNAME = 236;  // szDocName, 8-bit, 160 bytes

// Copy-control codes of ACT_COPYFLAGS.
enum CopyFlagCode : uint32_t {
  COPY_SET_AT_PAGE = 0,
  COPY_CLEAR_AT_PAGE = 1,
  COPY_SET_AT_END = 2,
  COPY_CLEAR_AT_END = 3,
  COPY_SET_SNAPSHOT = 4,
  COPY_CLEAR_SNAPSHOT = 5,
  COPY_BLOCK_TO_SENT = 6,
  COPY_CLEAR_ALL = 7,
};

// Stream action types.
enum StreamType : uint32_t {
  STREAM_STRING = 0,
  STREAM_PUSH = 1,
  STREAM_END_SNAPSHOT = 2,
  STREAM_DROP = 3,
  STREAM_PLAY = 4,
  STREAM_STRING_RUN = 5,
  STREAM_STRING2 = 6,
  STREAM_VALUE = 8,
  STREAM_RESET = 9,
  STREAM_SET_END_RESET = 10,
  STREAM_SET_START_RESET = 11,
  STREAM_SET_PLAY_RESET = 12,
  STREAM_SET_RECORD_LEVEL = 13,
};

struct ActionNode {
  uint32_t opcode;
  uint32_t code;           // small-number argument (ACT_COPYFLAGS)
  const void *record;      // record argument (by opcode), or a list
};

// Bytes sent as they stand on a channel.  A length of 0 sends nothing but
// still switches to the channel's language.
struct CommandRecord {
  uint32_t reserved;
  const char *bytes;
  uint32_t length;
  uint32_t channel;  // PdlLanguage
};

struct ActionRecord {
  const CommandRecord *command;  // the record, or the first row of a table
  uint32_t area;                 // ActionVarArea
  int32_t position;
  // Bound kept with the data: the row count of an ACT_TABLE table, the
  // field size in bytes of an ACT_STRING variable (0: up to the end of the
  // area).  A lookup outside the bound sends nothing.
  uint32_t limit;
};

struct ConditionalAction {
  const int32_t *program;  // null: true
  const ActionNode *thenList;
  const ActionNode *elseList;
};

struct AddOnCallRecord {
  uint32_t first;
  uint32_t addOnId;
  uint32_t second;
};

struct WriteCallRecord {
  uint32_t reserved;
  uint32_t code;
  uint32_t argument;
};

struct StreamAction {
  uint32_t type;  // StreamType
  uint32_t area;
  int32_t position;
  int32_t value;
  const ActionNode *subList;
};

struct LoopAction {
  uint32_t area;
  int32_t position;
  const int32_t *first;
  int32_t step;
  const int32_t *last;
  const ActionNode *body;
};
