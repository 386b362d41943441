// Record handlers of the player and the re-reading of objects.
#pragma once

#include "plat/types.h"

struct PLAYER_CONTEXT;

// Object kinds of RetrieveJournalObject.
constexpr int JFOBJ_BRUSH = 1;
constexpr int JFOBJ_PEN = 2;
constexpr int JFOBJ_FONT = 3;

// The player object of a brush, pen or font whose creating record lies at
// journal offset `id`: the record is played again with its handler and
// the object looked up.  The file position is kept.  NULL with error 1
// when the record is of another kind or the object cannot be had.
void *RetrieveJournalObject(PLAYER_CONTEXT *ctx, DWORD id, int kind);
void *LookUpJournalObject(PLAYER_CONTEXT *ctx, int kind, DWORD id);

// Handlers that read a record without playing it.  Each returns the
// error code; SkipDrawingRecord takes any type DrawRecord takes.
int SkipFontRecord(PLAYER_CONTEXT *ctx, BYTE type);
int SkipBrushRecord(PLAYER_CONTEXT *ctx);
int SkipPenRecord(PLAYER_CONTEXT *ctx, BYTE type);
int SkipTextRecord(PLAYER_CONTEXT *ctx);
int SkipBitmapRecord(PLAYER_CONTEXT *ctx);
int SkipPaletteRecord(PLAYER_CONTEXT *ctx);
int SkipPathRecord(PLAYER_CONTEXT *ctx);
int SkipEmbeddedFont(PLAYER_CONTEXT *ctx);
int SkipDrawingRecord(PLAYER_CONTEXT *ctx, BYTE type);
