// The UI's dependency evaluator and the watch-list compiler.
//
// Programs are postfix words ending with -10.  Model programs are trusted
// data, but run-time edits let a client hand in its own, so the reader
// bounds everything it touches: the program (a fixed number of words),
// the stack (50 values) and every setting reference (inside the block of
// the complete settings size).
#include <cstring>

#include "uicore.h"

namespace uicore {

namespace {

// As negative numbers these words have bits 14 and 15 set, so IsLiteral rejects them. A reference
// based on ssBase has the same two bits set but is a positive number, such as 0xC008, so
// RunProgram matches the full 32-bit word against the operators before it treats a word as a
// setting.
enum : LONG {
    OP_EQ = -1, OP_NE = -2, OP_AND = -3, OP_OR = -4, OP_NOT = -5,
    OP_GT = -6, OP_LT = -7, OP_GE = -8, OP_LE = -9, OP_END = -10,
    OP_SAVED = -11, OP_CURRENT = -12, OP_STRLEN = -13,
    OP_BITAND = -14, OP_BITOR = -15, OP_BITXOR = -16,
    OP_ADD = -17, OP_SUB = -18, OP_MUL = -19, OP_DIV = -20, OP_MOD = -21,
    OP_STORE = -22, OP_PARAM = -31, OP_LITERAL = -41, OP_NEWLOOK = -42,
};

constexpr int kStackDepth = 50;

// A push onto a full stack is dropped and a pop from an empty one gives 0, so a badly balanced
// program yields some number instead of touching memory outside the array.
struct Stack {
    LONG value[kStackDepth];
    int count = 0;
    void push(LONG v) {
        if (count < kStackDepth)
            value[count++] = v;
    }
    LONG pop() { return count ? value[--count] : 0; }
};

// A word is its own value when bits 14 and 15 are clear. 16383 (0x3fff) can stand directly in a
// program, while 16384 (0x4000) would be read as a reference and needs OP_LITERAL in front.
bool IsLiteral(LONG word) { return (static_cast<DWORD>(word) & 0xc000) == 0; }

// The PCL core's operators that take an operand word.  Read as setting
// references they would leave their operand to be misread as a word of
// its own, so a program that uses them is refused.
bool IsCoreOnlyOperator(LONG word) {
    return (word <= -24 && word >= -30 && word != -27) || (word <= -32 && word >= -36) ||
           (word <= -38 && word >= -40);
}

// Two-operand operators.  Arithmetic wraps at 32 bits like the machine
// words the programs were written for; a division or modulo by 0 gives 0.
LONG Binary(LONG op, int64_t a, int64_t b) {
    // The 64-bit operands keep the arithmetic defined before the cut to 32 bits: 0x7fffffff + 1
    // becomes 0x80000000 and returns as -2147483648, and -2147483648 / -1 gives the same result
    // instead of overflowing.
    int64_t r = 0;
    switch (op) {
    case OP_EQ: r = a == b; break;
    case OP_NE: r = a != b; break;
    case OP_AND: r = a && b; break;
    case OP_OR: r = a || b; break;
    case OP_GT: r = a > b; break;
    case OP_LT: r = a < b; break;
    case OP_GE: r = a >= b; break;
    case OP_LE: r = a <= b; break;
    case OP_BITAND: r = a & b; break;
    case OP_BITOR: r = a | b; break;
    case OP_BITXOR: r = a ^ b; break;
    case OP_ADD: r = a + b; break;
    case OP_SUB: r = a - b; break;
    case OP_MUL: r = a * b; break;
    case OP_DIV: r = b ? a / b : 0; break;
    case OP_MOD: r = b ? a % b : 0; break;
    default: break;
    }
    return static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

}  // namespace

LONG SettingPosition(LONG uicb, DWORD psBase, DWORD ssBase, DWORD size, DWORD bytes) {
    // The top two of the 16 bits choose the base and the low 14 are a byte offset from it. With
    // psBase 2120 and ssBase 2868, 0x4008 gives 2128, 0xC008 gives 2876 and 0x8008 gives plain 8.
    DWORD word = static_cast<DWORD>(uicb) & 0xffff;
    DWORD pos = word & 0x3fff;
    switch (word >> 14) {
    case 1: pos += psBase; break;
    case 3: pos += ssBase; break;
    default: break;
    }
    // The first test must come first, because size - pos is unsigned and would wrap. With size
    // 5084 and 4 bytes wanted, 5080 is the last position accepted.
    if (pos > size || size - pos < bytes)
        return -1;
    return static_cast<LONG>(pos);
}

LONG RunProgram(DEPPROG program, const EvalBlocks &blocks, LONG parameter, LONG newLook) {
    if (!program || DepIsAlways(program))
        return 1;

    Stack stack;
    BYTE *block = blocks.current;
    bool writable = true;

    // The lambda captures block by reference, so OP_SAVED and OP_CURRENT change where later reads,
    // string lengths and stores go. A null block gives -1, which makes reads yield 0 and stores do
    // nothing.
    auto position = [&](LONG word, DWORD bytes) -> LONG {
        if (!block)
            return -1;
        return SettingPosition(word, blocks.psBase, blocks.ssBase, blocks.size, bytes);
    };
    auto read = [&](LONG word) -> LONG {
        LONG pos = position(word, 4);
        if (pos < 0)
            return 0;
        LONG v;
        // Copied bytewise because a reference may name an offset that is not aligned for a LONG.
        std::memcpy(&v, block + pos, 4);
        return v;
    };

    for (DWORD i = 0; i < kMaxProgramWords; ++i) {
        LONG w = program[i];
        if (IsLiteral(w)) {
            stack.push(w);
            continue;
        }
        switch (w) {
        case OP_EQ: case OP_NE: case OP_AND: case OP_OR:
        case OP_GT: case OP_LT: case OP_GE: case OP_LE:
        case OP_BITAND: case OP_BITOR: case OP_BITXOR:
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD: {
            // The right operand was pushed last and comes off first: the words 7, 2, OP_SUB
            // compute 7 - 2 = 5.
            LONG b = stack.pop();
            LONG a = stack.pop();
            stack.push(Binary(w, a, b));
            break;
        }
        case OP_NOT:
            stack.push(stack.pop() == 0);
            break;
        case OP_END:
            return stack.pop();
        case OP_SAVED:
            // Without a saved block the current one answers, read-only.
            block = blocks.saved ? blocks.saved : blocks.current;
            writable = blocks.saved != nullptr;
            break;
        case OP_CURRENT:
            block = blocks.current;
            writable = true;
            break;
        case OP_STRLEN: {
            if (++i >= kMaxProgramWords)
                return 0;
            // Zero bytes are asked for, since the string needs no fixed length here. The room left
            // in the block, counted in characters, ends the scan if no terminator is found.
            LONG pos = position(program[i], 0);
            LONG len = 0;
            if (pos >= 0) {
                DWORD room = (blocks.size - static_cast<DWORD>(pos)) / sizeof(WCHAR);
                for (const BYTE *p = block + pos; static_cast<DWORD>(len) < room; p += sizeof(WCHAR), ++len) {
                    WCHAR c;
                    std::memcpy(&c, p, sizeof c);
                    if (!c)
                        break;
                }
            }
            stack.push(len);
            break;
        }
        case OP_STORE: {
            if (++i >= kMaxProgramWords)
                return 0;
            // The value is popped even when the store is then refused, so the stack depth does not
            // depend on whether the position is valid or the block writable. Nothing is pushed
            // back.
            LONG v = stack.pop();
            LONG pos = position(program[i], 4);
            if (pos >= 0 && writable)
                std::memcpy(block + pos, &v, 4);
            break;
        }
        case OP_PARAM:
            stack.push(parameter);
            break;
        case OP_LITERAL:
            if (++i >= kMaxProgramWords)
                return 0;
            stack.push(program[i]);
            break;
        case OP_NEWLOOK:
            stack.push(newLook);
            break;
        default:
            if (IsCoreOnlyOperator(w))
                return 0;
            stack.push(read(w));
            break;
        }
    }
    // No end operator within the bound.
    return 0;
}

LONG CompileDependencyList(DEPPROG program, LONG **list, DWORD capacity, BOOL dedupe) {
    // The capacity is in bytes: 64 gives 16 entries, of which one is reserved for the -1 that ends
    // the list.
    DWORD cap = capacity / sizeof(LONG);
    if (!list || cap == 0)
        return 0;

    LONG *out = *list;
    DWORD n = 0;
    // An existing list is extended, so programs can be gathered into one list by repeated calls. n
    // counts its entries without the end marker.
    if (out) {
        while (n < cap && out[n] != -1)
            ++n;
        if (n == cap) {   // an unterminated list is cut to fit its end marker
            n = cap - 1;
            out[n] = -1;
        }
    }
    // An existing list is already terminated here, so its length can be returned unchanged. No
    // list is allocated for a program that reads nothing.
    if (!program || DepIsAlways(program))
        return out ? static_cast<LONG>(n + 1) : 0;
    if (!out) {
        // The new list belongs to the caller, who releases it with MemFree.
        out = static_cast<LONG *>(MemAlloc(cap * sizeof(LONG)));
        if (!out)
            return 0;
        out[0] = -1;
        *list = out;
    }

    auto add = [&](LONG v) {
        // Keeps the list terminated after each entry. Once only the end marker's place is left,
        // further entries are silently dropped.
        if (n + 1 < cap) {
            out[n++] = v;
            out[n] = -1;
        }
    };

    for (DWORD i = 0; i < kMaxProgramWords; ++i) {
        LONG w = program[i];
        if (IsLiteral(w))
            continue;
        if (w == OP_END)
            break;
        if (w == OP_STRLEN || w == OP_LITERAL || (w <= -43 && w >= -46)) {
            ++i;   // the operand is no setting of its own
            continue;
        }
        if (w == OP_STORE) {
            // A store's target is watched like a setting that is read. It is added without the
            // operator tests below, as it is an operand.
            if (++i < kMaxProgramWords)
                add(program[i]);
            continue;
        }
        // Operators without operand read no setting; the parameter is none.
        if ((w <= OP_EQ && w >= OP_LE) || w == OP_SAVED || w == OP_CURRENT || (w <= OP_BITAND && w >= OP_MOD) ||
            w == -23 || w == OP_NEWLOOK || w == OP_PARAM)
            continue;
        add(w);
    }

    if (dedupe) {
        // Compacts the list in place, keeping first occurrences in order, including entries from
        // earlier calls: 5, 7, 5, -1 becomes 5, 7, -1 and the result is 3.
        DWORD kept = 0;
        for (DWORD i = 0; i < n; ++i) {
            bool seen = false;
            for (DWORD j = 0; j < kept && !seen; ++j)
                seen = out[j] == out[i];
            if (!seen)
                out[kept++] = out[i];
        }
        n = kept;
        out[n] = -1;
    }
    return static_cast<LONG>(n + 1);
}

LONG UiEvaluateDependencies(_MCB *mcb, DEPPROG program, const void *current, const void *saved, LONG parameter) {
    // A missing program means no condition, so this answer comes before the test for a missing
    // mcb.
    if (!program || DepIsAlways(program))
        return 1;
    if (!mcb)
        return 0;
    if (mcb->pfnEvaluateDependencies)
        return mcb->pfnEvaluateDependencies(mcb, program, current, saved, parameter);
    // The program's store operator writes the block it selects; callers
    // hand in blocks they own.
    EvalBlocks blocks{const_cast<BYTE *>(static_cast<const BYTE *>(current)),
                      const_cast<BYTE *>(static_cast<const BYTE *>(saved)), mcb->iCompleteDevmodeSize,
                      mcb->iDevmodeSize, mcb->iSaveDevmodeSize};
    return RunProgram(program, blocks, parameter, g.newLook);
}

// ---- Model-list cursor ----

namespace {

constexpr DWORD kQueryProgram = 7;
constexpr DWORD kQueryCount = 11;

// Packs the kind above a 16-bit id: kind 7 with id 0x4010 becomes 0x74010.
DWORD Query(DWORD kind, DWORD low) { return (kind << 16) | (low & 0xffff); }

void CursorStore(ModelListCursor &c, LONG v) {
    if (c.pos >= 0)
        std::memcpy(c.block + c.pos, &v, 4);
}

}  // namespace

void CursorOpen(ModelListCursor &c, _MCB *mcb, BYTE *block, DWORD settingsId) {
    // A cursor that cannot be used keeps a count of 0. The other cursor functions test that count
    // before they call pfnModelQuery, which may be null in this case.
    c = ModelListCursor{mcb, block, -1, 0, 0, -1, 0};
    if (!mcb || !block || !mcb->pfnModelQuery || !mcb->ModelGetOffsetUICB)
        return;
    c.uicb = mcb->ModelGetOffsetUICB(settingsId);
    c.pos = c.uicb ? SettingPosition(static_cast<LONG>(c.uicb), mcb->iDevmodeSize, mcb->iSaveDevmodeSize,
                                     mcb->iCompleteDevmodeSize, 4)
                   : -1;
    if (c.pos < 0)
        return;
    // The setting's own value is kept before the cursor writes trial indices over it in the
    // caller's block; CursorClose puts it back.
    std::memcpy(&c.saved, block + c.pos, 4);
    LONG_PTR n = mcb->pfnModelQuery(mcb, Query(kQueryCount, c.uicb), block, 0);
    c.count = n > 0 && n < 0x7fffffff ? static_cast<LONG>(n) : 0;
}

// Advances before comparing, so it is called ahead of the first entry's query as well.
bool CursorNext(ModelListCursor &c) { return ++c.index < c.count; }

// An index out of range leaves the cursor where it was.
bool CursorSeek(ModelListCursor &c, LONG i) {
    if (i < 0 || i >= c.count)
        return false;
    c.index = i;
    return true;
}

LONG_PTR CursorQuery(ModelListCursor &c, DWORD query) {
    if (c.count == 0)
        return 0;
    // The model answers for whichever entry the block currently selects, so the index is written
    // there first. It stays in the block until the next query or CursorClose.
    CursorStore(c, c.index);
    return c.mcb->pfnModelQuery(c.mcb, query, c.block, 0);
}

bool CursorHolds(ModelListCursor &c) {
    if (c.count == 0)
        return false;
    CursorStore(c, c.index);
    LONG_PTR word = c.mcb->pfnModelQuery(c.mcb, Query(kQueryProgram, c.uicb), c.block, 0);
    auto program = reinterpret_cast<DEPPROG>(word);
    // An entry without a program holds. The same block is passed as current and saved, so OP_SAVED
    // also sees the trial index.
    return !program || UiEvaluateDependencies(c.mcb, program, c.block, c.block, 0) != 0;
}

void CursorClose(ModelListCursor &c) {
    // With a count of 0 no index was ever written, so there is nothing to restore. Clearing the
    // count makes a second close do nothing and later queries return 0.
    if (c.count)
        CursorStore(c, c.saved);
    c.count = 0;
}

}  // namespace uicore
