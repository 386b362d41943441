// The PCL core's action-list interpreter.
//
// The interpreter knows nothing of the PDEV's layout: the PDEV hands it an
// ActionContext with the settings layout of its model control block, the
// sent-settings copy, the page count, the device resolution, the state
// words it keeps for the interpreter (ActionState) and a table of
// operations (output, snapshots, resets, model and add-on callbacks).
#pragma once

#include <cstdint>

#include "pcl/actionfmt.h"
#include "pcl/depprog.h"

// Page geometry in device pixels.
struct PageGeometry {
  int32_t paperWidth;
  int32_t paperLength;
  int32_t printableWidth;
  int32_t printableLength;
  int32_t leftOffset;
  int32_t topOffset;
};

// State the interpreter keeps in the PDEV between runs (a PDEV reset
// carries it over).
struct ActionState {
  int32_t fCopyAtPage;     // copy the live block to the sent copy after each page start
  int32_t fCopyAtEnd;      // ... after the end-of-job list
  int32_t fSnapshotCopy;   // a played snapshot becomes the sent copy
  int32_t iEndResetMode;   // drawing-state reset modes of the stream actions
  int32_t iStartResetMode;
  int32_t iPlayResetMode;
  int32_t iRecordLevel;
};

// Values at PDEV enable: copy at page on, at end off, snapshot copy on,
// reset modes 1, record level 3.
void InitActionState(ActionState *state);

// What the PDEV provides.  Any entry may be null: the operation is then
// skipped.  `pdev` is the PDEV, passed back unchanged.
struct ActionHostOps {
  // pdlWrite: switch the printer to `channel`, then send `length` bytes.
  // A length of 0 only switches.  Returns 0 on failure.
  int (*write)(void *pdev, uint32_t channel, const void *data, uint32_t length);
  // A stream record of the record-mode spool stream: the host writes it
  // only in record mode.  `data`, when not null, holds `word` bytes;
  // otherwise `word` is the record's value.
  void (*streamRecord)(void *pdev, uint32_t type, int32_t word, const void *data);
  // The settings snapshot stack (n < 1 means the top).
  int (*pushSnapshot)(void *pdev, const uint8_t *block);
  uint8_t *(*getSnapshot)(void *pdev, int32_t n);
  void (*dropSnapshot)(void *pdev, int32_t n);
  // Page geometry of a settings block.
  void (*pageGeometry)(void *pdev, const uint8_t *block, PageGeometry *out);
  // Resets the drawing state with reset mode `mode` (download cache and
  // graphics-state reset).
  void (*resetDrawingState)(void *pdev, int32_t mode);
  // The model's ModelWriteCallBack (code, argument, page count).
  int (*modelWrite)(void *pdev, uint8_t *block, uint32_t code, uint32_t argument,
                    int32_t pageCount);
  // Calls slot 16 of the add-on whose descriptor has rec->addOnId, when
  // there is one.
  void (*addOnCall)(void *pdev, uint8_t *block, const AddOnCallRecord *rec, int32_t pageCount);
  // Address and size in bytes of the PDEV field a variable of area 0
  // names (PDEV_DOCNAME: szDocName, 160 bytes); null for no such field.
  uint8_t *(*pdevField)(void *pdev, int32_t position, uint32_t *size);
};

struct ActionContext {
  const ActionHostOps *ops;
  void *pdev;
  SettingsLayout layout;  // from the _MCB; bounds every variable of areas 1-3
  uint8_t *sent;          // the PDEV's sent-settings copy (layout.size bytes)
  int32_t pageCount;      // the parameter of every program the lists run
  int32_t xRes, yRes;     // device resolution (picture frame)
  ActionState *state;
};

// Nesting of calls and branches a list may use.
constexpr int ACT_RETURN_DEPTH = 50;

// Runs `list` with `block` as the settings block of its variables and
// programs, and `geometry` for the picture frame and the snapshot runs.
// Returns 1 when the list ended, 0 when it was stopped (nesting too deep,
// or a list that never ends).
int RunActionList(ActionContext *ctx, const ActionNode *list, uint8_t *block,
                  const PageGeometry *geometry);

// Root id of the model data (GetModelDataTable) holding the list of role
// n: 0 start of job, 1 end of job, 2 start of page, 3 end of page,
// 4 abort; 0 for any other n.
uint32_t ModelListTableId(int n);

// Writes `text` (at most `max` bytes, up to its zero byte) as text that
// cannot end a quoted PJL or HP-GL/2 string or the line: control bytes,
// DEL and the quotation mark become '?'.  Returns the bytes written to
// `out` (which holds at least `max` bytes).
uint32_t SanitizeCommandText(char *out, const uint8_t *text, uint32_t max);
