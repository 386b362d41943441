// The player's texts, from the language library by string id.
#include <cstdio>
#include <new>

#include "plat/base.h"
#include "plat/resource.h"
#include "player.h"

// Pairs the player's text keys with string ids in the language library. Lookups and replacements
// work on the context's own table, and jfGetString loads the text into one of the fixed-size slots
// of a buffer the context owns.
const LANG_STRING kLangStrings[JF_LANG_STRINGS] = {
    {JFKEY_TITLE, 800},         {JFKEY_CLASS, 801},      {JFKEY_ERROR_CAPTION, 802},
    {JFKEY_DUPLEX_PROMPT, 805}, {JFKEY_UNUSED_201, 803}, {JFKEY_UNUSED_202, 804},
};

UINT LookUpLanguageString(PLAYER_CONTEXT *ctx, int key) {
    for (const LANG_STRING &s : ctx->langStrings)
        if (s.key == key) return s.id;
    return 0;
}

// Returns TRUE for an unknown key as well, although nothing is stored then.
BOOL ReplaceLanguageStringID(PLAYER_CONTEXT *ctx, int key, UINT id) {
    BOOL changed = TRUE;
    for (LANG_STRING &s : ctx->langStrings) {
        if (s.key != key) continue;
        if (s.id == id) changed = FALSE;
        s.id = id;
    }
    return changed;
}

// The result points into the slot and lasts until the slot is filled again or key -1 frees all
// slots.
const WCHAR *jfGetString(PLAYER_CONTEXT *ctx, int key, int slot) {
    if (key == -1) {
        delete[] ctx->pTextBuffers;
        ctx->pTextBuffers = nullptr;
        return nullptr;
    }
    if (slot < 0 || slot >= JF_TEXT_SLOTS) return nullptr;
    if (!ctx->pTextBuffers) {
        ctx->pTextBuffers = new (std::nothrow) WCHAR[JF_TEXT_SLOTS * JF_TEXT_CHARS]();
        if (!ctx->pTextBuffers) return nullptr;
    }
    WCHAR *out = ctx->pTextBuffers + slot * JF_TEXT_CHARS;
    UINT id = LookUpLanguageString(ctx, key);
    if (id && ctx->hLanguage && LoadStringW(ctx->hLanguage, id, out, JF_TEXT_CHARS) > 0) return out;
    char text[48];
    snprintf(text, sizeof text, "String %d not found", key);
    plat::wcopy(out, JF_TEXT_CHARS, plat::to_u16(text).c_str());
    return out;
}

const WCHAR *jfGetStringFromID(PLAYER_CONTEXT *ctx, int key, UINT id) {
    // A changed id frees the whole buffer, so texts handed out earlier from any slot become
    // invalid.
    if (ReplaceLanguageStringID(ctx, key, id)) jfGetString(ctx, -1, 0);
    return jfGetString(ctx, key, 0);
}
