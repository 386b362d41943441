// The action-list interpreter: runs the model's command lists against a
// settings block and writes through the PDEV's output.
//
// Lists are static model data, but the values they read are settings that
// arrive with a DEVMODE: every variable is bounded by the block (areas from
// the model control block, never the block's own layout words), every
// table lookup by the row count kept with the table, and text that lands
// inside a quoted PJL or HP-GL/2 string is made harmless first.
#include "pcl/actions.h"

#include <cstring>

#include "kstring.h"

namespace {

// A guard against lists that never end (malformed data): far more nodes
// than any job's lists take.
constexpr long MAX_STEPS = 1L << 22;
// Stream actions run sub-lists of their own; model data nests them once.
constexpr int MAX_SUBLIST_DEPTH = 8;

struct Run {
  ActionContext *ctx;
  uint8_t *block;
  const PageGeometry *geometry;
  int depth;
  long steps;
};

// A variable: the bytes it names and how many bytes are there.
struct Var {
  uint8_t *p = nullptr;
  uint32_t size = 0;
};

Var resolve(const Run &r, uint32_t area, int32_t position) {
  Var v;
  if (area == VAR_PDEV) {
    if (r.ctx->ops && r.ctx->ops->pdevField)
      v.p = r.ctx->ops->pdevField(r.ctx->pdev, position, &v.size);
    if (!v.p) v.size = 0;
    return v;
  }
  // Areas beyond 3 would name raw addresses: never honoured.
  if (area > VAR_SS || position < 0 || !r.block) return v;
  const SettingsLayout &l = r.ctx->layout;
  uint64_t off = static_cast<uint64_t>(position);
  if (area == VAR_PS) off += l.offsetPS;
  if (area == VAR_SS) off += l.offsetSS;
  if (off >= l.size) return v;
  v.p = r.block + off;
  v.size = static_cast<uint32_t>(l.size - off);
  return v;
}

int32_t readVar(const Var &v) {
  if (!v.p || v.size < 4) return 0;
  int32_t x;
  std::memcpy(&x, v.p, 4);
  return x;
}

void writeVar(const Var &v, int32_t x) {
  if (v.p && v.size >= 4) std::memcpy(v.p, &x, 4);
}

int write(const Run &r, uint32_t channel, const void *data, uint32_t length) {
  const ActionHostOps *ops = r.ctx->ops;
  if (!ops || !ops->write) return 0;
  return ops->write(r.ctx->pdev, channel, data, length);
}

void writeCommand(const Run &r, const CommandRecord *cmd) {
  if (cmd) write(r, cmd->channel, cmd->bytes, cmd->bytes ? cmd->length : 0);
}

void writeFormatted(const Run &r, uint32_t channel, const char *format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  int n = VSPRINTF(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) write(r, channel, buf, static_cast<uint32_t>(n));
}

void streamRecord(const Run &r, uint32_t type, int32_t word, const void *data) {
  const ActionHostOps *ops = r.ctx->ops;
  if (ops && ops->streamRecord) ops->streamRecord(r.ctx->pdev, type, word, data);
}

void switchToPcl(const Run &r) { write(r, PDL_PCL, nullptr, 0); }

void resetDrawingState(const Run &r, int32_t mode) {
  const ActionHostOps *ops = r.ctx->ops;
  if (ops && ops->resetDrawingState) ops->resetDrawingState(r.ctx->pdev, mode);
}

void copyToSent(const Run &r, const uint8_t *block) {
  if (block && r.ctx->sent && block != r.ctx->sent)
    std::memcpy(r.ctx->sent, block, r.ctx->layout.size);
}

int32_t evaluate(const Run &r, const int32_t *program) {
  return EvaluateDependencyProgram(&r.ctx->layout, program, r.block, r.ctx->sent,
                                 r.ctx->pageCount);
}

int runList(ActionContext *ctx, const ActionNode *list, uint8_t *block,
            const PageGeometry *geometry, int depth);

// Opcode 6: the row at the variable's value, when the table has that row.
void writeTableRow(const Run &r, const ActionRecord *rec) {
  if (!rec || !rec->command) return;
  int32_t row = readVar(resolve(r, rec->area, rec->position));
  if (row < 0 || static_cast<uint32_t>(row) >= rec->limit) return;
  writeCommand(r, rec->command + row);
}

// Opcode 8: the 8-bit string of the variable, bounded by its field.  On
// the PJL and HP-GL/2 channels it always lands inside a quoted string or
// a comment line, so it must not be able to end either.
void writeString(const Run &r, const ActionRecord *rec) {
  if (!rec || !rec->command) return;
  Var v = resolve(r, rec->area, rec->position);
  uint32_t max = v.size;
  if (rec->limit && rec->limit < max) max = rec->limit;
  const uint32_t channel = rec->command->channel;
  if (!v.p || max == 0) {
    write(r, channel, nullptr, 0);
    return;
  }
  const void *z = std::memchr(v.p, 0, max);
  uint32_t n = z ? static_cast<uint32_t>(static_cast<const uint8_t *>(z) - v.p) : max;
  if (channel == PDL_PCL) {
    write(r, channel, v.p, n);
    return;
  }
  char buf[512];
  uint32_t done = 0;
  do {  // in pieces: a field may exceed the buffer
    uint32_t piece = n - done < sizeof buf ? n - done : sizeof buf;
    SanitizeCommandText(buf, v.p + done, piece);
    write(r, channel, buf, piece);
    done += piece;
  } while (done < n);
}

// Opcode 9: ESC t0 t1 [value when not 0] t2, always on PCL.
void writeEscape(const Run &r, const ActionRecord *rec) {
  if (!rec || !rec->command || !rec->command->bytes || rec->command->length < 3) return;
  const char *t = rec->command->bytes;
  int32_t value = readVar(resolve(r, rec->area, rec->position));
  if (value != 0)
    writeFormatted(r, PDL_PCL, "\x1b%c%c%d%c", t[0], t[1], value, t[2]);
  else
    writeFormatted(r, PDL_PCL, "\x1b%c%c%c", t[0], t[1], t[2]);
}

// Opcode 10: the PCL picture frame over the printable area, in decipoints
// with one decimal.
void writePageFrame(const Run &r) {
  const PageGeometry *g = r.geometry;
  if (!g || r.ctx->xRes <= 0 || r.ctx->yRes <= 0) return;
  static const char home[] = "\x1b*pxY";
  write(r, PDL_PCL, home, sizeof home - 1);
  int64_t a = static_cast<int64_t>(36000 / r.ctx->xRes) * (static_cast<int64_t>(g->printableWidth) + 1);
  int64_t b = static_cast<int64_t>(36000 / r.ctx->yRes) * (static_cast<int64_t>(g->printableLength) + 1);
  writeFormatted(r, PDL_PCL, "\x1b*c%d.%dx%d.%dyT", static_cast<int32_t>(a / 50),
                 static_cast<int32_t>((a / 5) % 10), static_cast<int32_t>(b / 50),
                 static_cast<int32_t>((b / 5) % 10));
}

// The UTF-16 string of a stream action's variable: bytes with the
// terminator, bounded by what the block holds.
uint32_t wideStringBytes(const Var &v) {
  uint32_t chars = 0;
  for (; 2 * chars + 2 <= v.size; ++chars) {
    if (v.p[2 * chars] == 0 && v.p[2 * chars + 1] == 0) return 2 * chars + 2;
  }
  return 2 * chars;  // no terminator inside the block
}

void streamAction(Run &r, const StreamAction *sa) {
  if (!sa) return;
  ActionContext *ctx = r.ctx;
  const ActionHostOps *ops = ctx->ops;
  ActionState *st = ctx->state;
  switch (sa->type) {
    case STREAM_PUSH:
      if (ops && ops->pushSnapshot) ops->pushSnapshot(ctx->pdev, r.block);
      resetDrawingState(r, st ? st->iStartResetMode : 1);
      switchToPcl(r);
      streamRecord(r, STREAM_PUSH, 0, nullptr);
      break;
    case STREAM_END_SNAPSHOT:
      resetDrawingState(r, st ? st->iEndResetMode : 1);
      switchToPcl(r);
      streamRecord(r, STREAM_END_SNAPSHOT, 0, nullptr);
      break;
    case STREAM_DROP:
      if (ops && ops->dropSnapshot) ops->dropSnapshot(ctx->pdev, sa->value);
      streamRecord(r, STREAM_DROP, sa->value, nullptr);
      break;
    case STREAM_PLAY: {
      uint8_t *snap = (ops && ops->getSnapshot) ? ops->getSnapshot(ctx->pdev, sa->value) : nullptr;
      if (snap) {
        PageGeometry g{};
        if (ops->pageGeometry) ops->pageGeometry(ctx->pdev, snap, &g);
        resetDrawingState(r, st ? st->iPlayResetMode : 1);
        if (r.depth < MAX_SUBLIST_DEPTH) runList(ctx, sa->subList, snap, &g, r.depth + 1);
        if (st && st->fSnapshotCopy) copyToSent(r, snap);
        switchToPcl(r);
      }
      streamRecord(r, STREAM_PLAY, sa->value, nullptr);
      break;
    }
    case STREAM_STRING:
    case STREAM_STRING2:
    case STREAM_STRING_RUN: {
      Var v;
      int32_t length = sa->position;
      if (sa->position >= 0) {
        v = resolve(r, sa->area, sa->position);
        length = v.p ? static_cast<int32_t>(wideStringBytes(v)) : 0;
      }
      if (sa->type == STREAM_STRING_RUN) {
        if (r.depth < MAX_SUBLIST_DEPTH) runList(ctx, sa->subList, r.block, r.geometry, r.depth + 1);
        switchToPcl(r);
      }
      streamRecord(r, sa->type, length, sa->position >= 0 ? v.p : nullptr);
      break;
    }
    case STREAM_VALUE:
      streamRecord(r, STREAM_VALUE, sa->value, nullptr);
      break;
    case STREAM_RESET:
      resetDrawingState(r, sa->value);
      break;
    case STREAM_SET_END_RESET:
      if (st) st->iEndResetMode = sa->value;
      break;
    case STREAM_SET_START_RESET:
      if (st) st->iStartResetMode = sa->value;
      break;
    case STREAM_SET_PLAY_RESET:
      if (st) st->iPlayResetMode = sa->value;
      break;
    case STREAM_SET_RECORD_LEVEL:
      if (st) st->iRecordLevel = sa->value;
      break;
    default:
      break;
  }
}

void copyFlags(const Run &r, uint32_t code) {
  ActionState *st = r.ctx->state;
  if (code == COPY_BLOCK_TO_SENT) {
    copyToSent(r, r.block);
    return;
  }
  if (!st) return;
  switch (code) {
    case COPY_SET_AT_PAGE: st->fCopyAtPage = 1; break;
    case COPY_CLEAR_AT_PAGE: st->fCopyAtPage = 0; break;
    case COPY_SET_AT_END: st->fCopyAtEnd = 1; break;
    case COPY_CLEAR_AT_END: st->fCopyAtEnd = 0; break;
    case COPY_SET_SNAPSHOT: st->fSnapshotCopy = 1; break;
    case COPY_CLEAR_SNAPSHOT: st->fSnapshotCopy = 0; break;
    case COPY_CLEAR_ALL: st->fCopyAtPage = st->fCopyAtEnd = st->fSnapshotCopy = 0; break;
    default: break;
  }
}

int runNodes(Run &r, const ActionNode *list);

// Opcode 18: the body runs once per value from first to last; the
// variable gets its own value back afterwards.
int loop(Run &r, const LoopAction *la) {
  if (!la) return 1;
  Var v = resolve(r, la->area, la->position);
  const int32_t saved = readVar(v);
  int32_t value = evaluate(r, la->first);
  const int32_t last = evaluate(r, la->last);
  int result = 1;
  // A step of 0 would never finish: it runs nothing.
  while (la->step != 0 && (la->step > 0 ? value <= last : value >= last)) {
    writeVar(v, value);
    result = runNodes(r, la->body);
    if (!result) break;
    if (__builtin_add_overflow(value, la->step, &value)) break;
  }
  writeVar(v, saved);
  return result;
}

// Walks a list: branches and calls keep their node on the return stack,
// a return node goes back to the node after the latest of them.  Returns
// 1 at the end node (or a return with nothing to go back to), 0 when the
// run had to be stopped.
int runNodes(Run &r, const ActionNode *list) {
  const ActionNode *stack[ACT_RETURN_DEPTH];
  int depth = 0;
  const ActionNode *node = list;
  while (node) {
    if (++r.steps > MAX_STEPS) return 0;
    const ActionNode *next = node + 1;
    switch (node->opcode) {
      case ACT_RETURN:
        if (depth == 0) return 1;
        next = stack[--depth] + 1;
        break;
      case ACT_END:
        return 1;
      case ACT_BRANCH: {
        auto *ca = static_cast<const ConditionalAction *>(node->record);
        if (!ca) break;
        const ActionNode *target = evaluate(r, ca->program) ? ca->thenList : ca->elseList;
        if (!target) break;
        if (depth == ACT_RETURN_DEPTH) return 0;
        stack[depth++] = node;
        next = target;
        break;
      }
      case ACT_CALL: {
        auto *target = static_cast<const ActionNode *>(node->record);
        if (!target) break;
        if (depth == ACT_RETURN_DEPTH) return 0;
        stack[depth++] = node;
        next = target;
        break;
      }
      case ACT_ADDON:
        if (r.ctx->ops && r.ctx->ops->addOnCall && node->record)
          r.ctx->ops->addOnCall(r.ctx->pdev, r.block,
                                static_cast<const AddOnCallRecord *>(node->record),
                                r.ctx->pageCount);
        break;
      case ACT_COMMAND: {
        auto *rec = static_cast<const ActionRecord *>(node->record);
        if (rec) writeCommand(r, rec->command);
        break;
      }
      case ACT_TABLE:
        writeTableRow(r, static_cast<const ActionRecord *>(node->record));
        break;
      case ACT_NUMBER: {
        auto *rec = static_cast<const ActionRecord *>(node->record);
        if (rec && rec->command)
          writeFormatted(r, rec->command->channel, "%d",
                         readVar(resolve(r, rec->area, rec->position)));
        break;
      }
      case ACT_STRING:
        writeString(r, static_cast<const ActionRecord *>(node->record));
        break;
      case ACT_ESCAPE:
        writeEscape(r, static_cast<const ActionRecord *>(node->record));
        break;
      case ACT_PAGEFRAME:
        writePageFrame(r);
        break;
      case ACT_WRITECALL: {
        auto *wc = static_cast<const WriteCallRecord *>(node->record);
        if (wc && r.ctx->ops && r.ctx->ops->modelWrite)
          r.ctx->ops->modelWrite(r.ctx->pdev, r.block, wc->code, wc->argument, r.ctx->pageCount);
        break;
      }
      case ACT_STREAM:
        streamAction(r, static_cast<const StreamAction *>(node->record));
        break;
      case ACT_LOOP:
        if (!loop(r, static_cast<const LoopAction *>(node->record))) return 0;
        break;
      case ACT_COPYFLAGS:
        copyFlags(r, node->code);
        break;
      default:  // 3, 11, 13-16 and unknown opcodes do nothing
        break;
    }
    node = next;
  }
  return 1;
}

int runList(ActionContext *ctx, const ActionNode *list, uint8_t *block,
            const PageGeometry *geometry, int depth) {
  if (!ctx || !list) return 1;
  Run r{ctx, block, geometry, depth, 0};
  return runNodes(r, list);
}

}  // namespace

void InitActionState(ActionState *state) {
  if (!state) return;
  state->fCopyAtPage = 1;
  state->fCopyAtEnd = 0;
  state->fSnapshotCopy = 1;
  state->iEndResetMode = 1;
  state->iStartResetMode = 1;
  state->iPlayResetMode = 1;
  state->iRecordLevel = 3;
}

int RunActionList(ActionContext *ctx, const ActionNode *list, uint8_t *block,
                  const PageGeometry *geometry) {
  return runList(ctx, list, block, geometry, 0);
}

uint32_t ModelListTableId(int n) {
  switch (n) {
    case 0: return 11;  // start of job
    case 1: return 12;  // end of job
    case 2: return 14;  // start of page
    case 3: return 15;  // end of page
    case 4: return 13;  // abort
    default: return 0;
  }
}

uint32_t SanitizeCommandText(char *out, const uint8_t *text, uint32_t max) {
  uint32_t n = 0;
  for (; n < max && text[n] != 0; ++n) {
    uint8_t c = text[n];
    out[n] = (c < 0x20 || c == 0x7F || c == '"') ? '?' : static_cast<char>(c);
  }
  return n;
}
