// The escapes of a journaling device context: the names it needs, its
// page number, the escapes an application sends for the printer (kept
// so that the player can send them again), font management, and the
// model's page action lists.
#include <cstring>

#include "jfquery.h"
#include "pcl/actionfmt.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "recorder.h"
#include "recorder_heap.h"

using namespace journal;

namespace {

// Dispatches the escapes sent to a journaling PDEV and keeps those that have to be repeated later.
// Standard escapes first pass IsRecorded, which asks the core and then the model, and most then
// reach Record. Record writes to the journal once the document is open and until then appends to a
// queue in JOURNAL_STATE. The driver's own escapes read or change the PDEV, its settings and the
// state's strings and fonts. RunJfActionList stands apart: it walks a model's list and calls
// add-on and model callbacks.
constexpr ULONG kFailed = 0xFFFFFFFF;  // -1

// Standard escapes the recorder may record or answer.
constexpr ULONG ESC_33 = 33, ESC_37 = 37, ESC_38 = 38, ESC_514 = 514, ESC_4096 = 4096,
                ESC_4097 = 4097, ESC_4098 = 4098, ESC_4111 = 4111, ESC_4115 = 4115,
                ESC_4568 = 4568, ESC_32801 = 32801;

ULONG Refuse() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kFailed;
}

ULONG CoreEscape(PDEV *pdev, SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                 PVOID pvOut) {
    auto fn = CoreSlot<PFN_DrvEscape>(pdev->lpMCB, PDL_SLOT_ESCAPE);
    return fn != nullptr ? fn(pso, iEsc, cjIn, pvIn, cjOut, pvOut) : 0;
}

// Decides in two stages whether a standard escape is handled. The core must claim it first, since
// an answer of 0 or -1 ends the matter. The model may then veto it through JFQUERY_ESCAPE_SUPPORT,
// which receives the core's answer along with the escape number.
bool IsRecorded(PDEV *pdev, SURFOBJ *pso, ULONG escape) {
    JOURNAL_STATE *js = JournalState(pdev);
    DWORD e = escape;
    const ULONG core = CoreEscape(pdev, pso, QUERYESCSUPPORT, sizeof e, &e, 0, nullptr);
    if (core == 0 || core == kFailed)
        return false;
    // Set below once the model has left a query unanswered. From then on the core's answer alone
    // decides, and the model is not called again for this state.
    if (js->fModelNoEscapeAnswers)
        return true;
    if (DWORD cached = jfCacheLookup(js, escape, JFCACHE_ESCAPE))
        return cached != 0;
    _MCB *mcb = pdev->lpMCB;
    JFQ_ESCAPESUPPORT q{escape, core};
    // A zero return from the callback means the query was not answered, so q.dwAnswer counts only
    // after a non-zero return.
    if (mcb->ModelJobFinishCallBack != nullptr &&
        mcb->ModelJobFinishCallBack(mcb, pdev, PdevSettings(pdev), 0, JFQUERY_ESCAPE_SUPPORT, &q) !=
            0) {
        jfCacheInsert(js, escape, 0, q.dwAnswer, JFCACHE_ESCAPE);
        return q.dwAnswer != 0;
    }
    js->fModelNoEscapeAnswers = 1;
    return true;
}

// Into the page as a JR_ESCAPE record when the document is open in the
// journal, else into the document header's queue.
void Record(PDEV *pdev, ULONG escape, const void *data, DWORD size) {
    JOURNAL_STATE *js = JournalState(pdev);
    if ((js->dwFlags & JSF_DOC_OPEN) != 0) {
        // Once the stream has failed nothing more is appended, so a broken record is not followed
        // by others.
        if (js->dwStreamError != 0)
            return;
        const ESCAPE_HEAD head{static_cast<uint16_t>(escape), size};
        // Type byte, head, then data: each write depends on the one before, so data cannot follow
        // a head that did not get out. The head carries the size, which lets a reader step over
        // the body.
        if (jfWriteType(pdev, JR_ESCAPE) == 0 && jfWriteBytes(pdev, &head, sizeof head) == 0)
            jfWriteBytes(pdev, data, size);
        return;
    }
    // The header's total is a u32: a queue that would overflow it takes no
    // more.
    if (size > 0xFFFFFFFFu - sizeof(ESCAPE_HEAD) - js->cbQueue)
        return;
    // Node and data share one allocation, with the data directly behind the node. FreeEscapeQueue
    // relies on this when it frees each entry with a single call.
    auto *node = static_cast<ESCAPE_NODE *>(jfHeapAlloc(sizeof(ESCAPE_NODE) + size));
    if (node == nullptr)
        return;
    node->lpNext = nullptr;
    node->iEscape = static_cast<WORD>(escape);
    node->cbData = size;
    if (size != 0)
        std::memcpy(node + 1, data, size);
    // Appending at the tail keeps the escapes in the order the application sent them.
    if (js->lpQueueTail != nullptr)
        js->lpQueueTail->lpNext = node;
    else
        js->lpQueueHead = node;
    js->lpQueueTail = node;
    // cbQueue counts the heads as well as the data, because it is the size the queue takes in the
    // header. The overflow test above makes the same sum, so both must change together.
    js->cbQueue += size + static_cast<DWORD>(sizeof(ESCAPE_HEAD));
}

// Copies as much as fits and returns the bytes copied, or the full length when nothing could be
// copied. A 20-byte string read into 8 bytes gives 8, and a call without a buffer gives 20, so
// callers can ask for the size first. A cut copy gets no terminator.
ULONG GetString(JOURNAL_STATE *js, int which, ULONG cjOut, void *pvOut) {
    const JFSTRING &s = js->strings[which];
    const DWORD n = cjOut < s.cb ? cjOut : s.cb;
    if (pvOut != nullptr && s.lpData != nullptr && n != 0) {
        std::memcpy(pvOut, s.lpData, n);
        return n;
    }
    return s.cb;
}

// Numbers in the private range are claimed without asking the core or the model, so this test
// depends on the numeric order of the DRVESC constants. A standard escape has to be listed here as
// well as in jfEscape, or applications that ask first will be told it is unsupported.
ULONG QuerySupport(PDEV *pdev, SURFOBJ *pso, ULONG escape) {
    if (escape == DRVESC_SET_RESIDENT_TT_FONTS ||
        (escape >= DRVESC_GET_JOURNAL_FILE && escape <= DRVESC_SET_PRINTER_NAME))
        return 1;
    switch (escape) {
    case PASSTHROUGH: case GETTECHNOLOGY: case ESC_33: case ESC_37: case ESC_38: case ESC_514:
    case ESC_4096: case ESC_4097: case ESC_4098: case ESC_4111: case ESC_4115: case ESC_4568:
    case ESC_32801:
        return IsRecorded(pdev, pso, escape) ? 1 : 0;
    default:
        return 0;
    }
}

// The size word of a pass-through escape and the bytes it covers.
ULONG PassThrough(PDEV *pdev, SURFOBJ *pso, ULONG iEsc, ULONG cjIn, const void *pvIn) {
    if (!IsRecorded(pdev, pso, iEsc))
        return 0;
    if (pvIn == nullptr || cjIn < 2)
        return Refuse();
    uint16_t count;
    std::memcpy(&count, pvIn, sizeof count);
    // The count word covers the data alone, so the record is two bytes longer. A count of 10 needs
    // 12 bytes of input, records all 12 and returns 10.
    const DWORD size = DWORD{count} + 2;
    if (cjIn < size)
        return Refuse();
    JOURNAL_STATE *js = JournalState(pdev);
    // Pass-through data belongs to a page, so a page is started first if the document is not open
    // yet. Record tests the flag again afterwards and then picks journal or queue.
    if ((js->dwFlags & JSF_DOC_OPEN) == 0)
        StartPageWith(pdev, true);
    Record(pdev, iEsc, pvIn, size);
    return size - 2;
}

// Replaces the resident TrueType faces (entries of 70 bytes).
ULONG SetResidentFonts(JOURNAL_STATE *js, ULONG cjIn, const void *pvIn) {
    jfHeapFree(js->lpResident);
    js->lpResident = nullptr;
    js->cResident = 0;
    // Whole entries count and a trailing part is dropped: 150 bytes give 2 entries and 140 bytes
    // are copied. Null or short input leaves the list empty, which is how a caller clears it.
    const DWORD count = pvIn != nullptr ? cjIn / sizeof(_TT_FONT_ENTRY) : 0;
    if (count != 0) {
        js->lpResident = static_cast<BYTE *>(jfHeapAlloc(count * sizeof(_TT_FONT_ENTRY)));
        if (js->lpResident != nullptr) {
            std::memcpy(js->lpResident, pvIn, count * sizeof(_TT_FONT_ENTRY));
            js->cResident = count;
        }
    }
    return 1;
}

}  // namespace

// Replaces a string of the state with a private copy and returns the bytes stored, 0 when it was
// cleared or memory ran out. The old copy is freed first, so `data` must not point into it. Size
// is in bytes and no terminator is added.
DWORD SetJfString(JOURNAL_STATE *js, int which, const void *data, DWORD size) {
    JFSTRING &s = js->strings[which];
    jfHeapFree(s.lpData);
    s.lpData = nullptr;
    s.cb = 0;
    if (size == 0 || data == nullptr)
        return 0;
    s.lpData = static_cast<BYTE *>(jfHeapAlloc(size));
    if (s.lpData == nullptr)
        return 0;
    std::memcpy(s.lpData, data, size);
    s.cb = size;
    return size;
}

void FreeEscapeQueue(JOURNAL_STATE *js) {
    for (ESCAPE_NODE *e = js->lpQueueHead; e != nullptr;) {
        ESCAPE_NODE *next = e->lpNext;
        jfHeapFree(e);
        e = next;
    }
    // Clearing both ends and the total leaves a valid empty queue, so Record can append again and
    // a second call does nothing.
    js->lpQueueHead = js->lpQueueTail = nullptr;
    js->cbQueue = 0;
}

ULONG jfEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    PDEV *pdev = PdevOf(pso);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr)
        return Refuse();
    // A null pointer gets length 0, so the length tests below also stand in for null tests before
    // each copy.
    if (pvIn == nullptr)
        cjIn = 0;
    if (pvOut == nullptr)
        cjOut = 0;

    switch (iEsc) {
    case QUERYESCSUPPORT: {
        DWORD e;
        if (cjIn < sizeof e)
            return Refuse();
        // Copied rather than read through a cast, because the caller's buffer need not be aligned
        // for a DWORD.
        std::memcpy(&e, pvIn, sizeof e);
        return QuerySupport(pdev, pso, e);
    }
    case PASSTHROUGH:
    case ESC_37:
    case ESC_4115:
        return PassThrough(pdev, pso, iEsc, cjIn, pvIn);
    case GETTECHNOLOGY:
        if (!IsRecorded(pdev, pso, iEsc))
            return 0;
        // Passed to the core for its answer and not recorded, since it is a question and changes
        // nothing on the page.
        return CoreEscape(pdev, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
    case ESC_33:
    case ESC_38:
    case ESC_4097:
    case ESC_32801:
        if (!IsRecorded(pdev, pso, iEsc))
            return 0;
        if (cjIn < 2)
            return Refuse();
        // These escapes carry one 16-bit word. Just those two bytes are kept, however long the
        // input is.
        Record(pdev, iEsc, pvIn, 2);
        return 1;
    case ESC_4096:
    case ESC_4098:
        if (!IsRecorded(pdev, pso, iEsc))
            return 0;
        Record(pdev, iEsc, nullptr, 0);
        return 1;
    case ESC_4111:
        if (!IsRecorded(pdev, pso, iEsc))
            return 0;
        Record(pdev, iEsc, nullptr, 0);
        // Recorded and also run, because the caller needs the core's result and output buffer.
        return CoreEscape(pdev, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
    case ESC_4568: {
        if (!IsRecorded(pdev, pso, iEsc))
            return 0;
        uint16_t count;
        if (cjIn < 6)
            return Refuse();
        std::memcpy(&count, static_cast<const BYTE *>(pvIn) + 4, sizeof count);
        // The count word sits at offset 4 and the data starts at offset 6. A count of 20 makes a
        // 26-byte record, and unlike PassThrough the return value includes the leading bytes.
        const DWORD size = DWORD{count} + 6;
        if (size > cjIn)
            return Refuse();
        Record(pdev, iEsc, pvIn, size);
        return size;
    }

    case DRVESC_GET_DEVMODE: {
        const DWORD n = cjOut < pdev->iSettingsSize ? cjOut : pdev->iSettingsSize;
        if (n != 0)
            std::memcpy(pvOut, PdevSettings(pdev), n);
        return 1;
    }
    case DRVESC_SET_DEVMODE: {
        // The core validates the image and keeps what the driver owns; the
        // page counters in the block are the journal's.
        const ULONG r = CoreEscape(pdev, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
        WritePageCounters(pdev);
        return r;
    }
    case DRVESC_GET_DEVMODE_SIZE:
        return pdev->lpMCB->iCompleteDevmodeSize;
    case DRVESC_CANCEL_JOB:
        // Sets the flag and nothing else; neither the stream nor the queue is touched here.
        pdev->fCancelled = TRUE;
        return 1;
    case DRVESC_GET_PAGE_NUMBER:
        return static_cast<ULONG>(js->iPhysicalPage);
    case DRVESC_SET_TEXT_OUTLINE:
        if (cjIn < sizeof(DRVESC_TEXT_OUTLINE))
            return Refuse();
        Record(pdev, iEsc, pvIn, sizeof(DRVESC_TEXT_OUTLINE));
        return 1;
    case DRVESC_SET_RESIDENT_TT_FONTS:
        return SetResidentFonts(js, cjIn, pvIn);

    case DRVESC_GET_JOURNAL_FILE:
        return GetString(js, JFSTR_JOURNAL_FILE, cjOut, pvOut);
    case DRVESC_SET_JOURNAL_FILE:
        return SetJfString(js, JFSTR_JOURNAL_FILE, pvIn, cjIn);
    case DRVESC_GET_OUTPUT_NAME:
        return GetString(js, JFSTR_OUTPUT_NAME, cjOut, pvOut);
    case DRVESC_SET_OUTPUT_NAME:
        return SetJfString(js, JFSTR_OUTPUT_NAME, pvIn, cjIn);
    case DRVESC_GET_DOCUMENT_NAME:
        return GetString(js, JFSTR_DOCUMENT_NAME, cjOut, pvOut);
    case DRVESC_SET_DOCUMENT_NAME:
        return SetJfString(js, JFSTR_DOCUMENT_NAME, pvIn, cjIn);
    case DRVESC_GET_PRINTER_NAME:
        return GetString(js, JFSTR_PRINTER_NAME, cjOut, pvOut);
    case DRVESC_SET_PRINTER_NAME:
        return SetJfString(js, JFSTR_PRINTER_NAME, pvIn, cjIn);

    case DRVESC_START_INSTRUCTION_PAGE:
        StartPageWith(pdev, false);
        return 0;
    case DRVESC_END_INSTRUCTION_PAGE:
        // The page is sent before the instruction pages are closed. The closing step needs a DWORD
        // of input, and without it the call ends just the page.
        SendPageOf(pdev);
        if (cjIn >= sizeof(DWORD)) {
            DWORD n;
            std::memcpy(&n, pvIn, sizeof n);
            EndInstructionPages(pdev, n);
        }
        return 0;

    default:
        // Unknown escapes are answered here with -1 and are not forwarded to the core.
        return kFailed;
    }
}

ULONG jfDrawEscape(SURFOBJ *, ULONG, CLIPOBJ *, RECTL *, ULONG, PVOID) { return kFailed; }

ULONG jfManageFonts(SURFOBJ *pso, FONTOBJ *pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                    PVOID pvOut) {
    PDEV *pdev = PdevOf(pso);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || js->dwStreamError != 0)
        return 0;
    auto fn = CoreSlot<PFN_DrvFontManagement>(pdev->lpMCB, PDL_SLOT_FONT_MANAGEMENT);
    const ULONG r = fn != nullptr ? fn(pso, pfo, iMode, cjIn, pvIn, cjOut, pvOut) : 0;
    // Recorded only after the core has accepted the call, and only in an open document. A call
    // made earlier still reaches the core but leaves nothing in the queue.
    if (r != 0 && r != kFailed && iMode == ESC_514 && (js->dwFlags & JSF_DOC_OPEN) != 0) {
        // The font record comes first because the escape record refers to it by id, so a reader
        // meets the font before its use.
        const DWORD id = jfFontRecord(pdev, pfo);
        if (id == 0)
            return 0;
        const DWORD record[2] = {id, 1};
        Record(pdev, ESC_514, record, sizeof record);
    }
    return r;
}

// ---------------------------------------------------------------------------
// The model's page action lists.

void RunJfActionList(PDEV *pdev, const void *list, BYTE *block) {
    // Sub-lists nest only as deep as the model's lists do; a deeper or
    // longer walk is a malformed list and ends here.
    constexpr int kMaxDepth = 16;
    constexpr int kMaxSteps = 4096;
    // Return points of the open branches: each entry is the node that follows the branch which
    // opened the sub-list.
    const ActionNode *stack[kMaxDepth];
    int depth = 0;
    _MCB *mcb = pdev->lpMCB;
    const auto *node = static_cast<const ActionNode *>(list);
    // Every visited node counts as a step, returns and branches included, so a list that loops
    // back on itself ends after 4096 steps.
    for (int steps = 0; node != nullptr && steps < kMaxSteps; ++steps) {
        switch (node->opcode) {
        case ACT_RETURN:
            if (depth == 0)
                return;
            node = stack[--depth];
            continue;
        // Ends the whole walk even inside a sub-list, whereas ACT_RETURN goes back one level.
        case ACT_END:
            return;
        case ACT_BRANCH: {
            const auto *c = static_cast<const ConditionalAction *>(node->record);
            if (c == nullptr)
                break;
            auto eval = CoreSlot<PFN_pdlEvaluateDependencies>(mcb, PDL_SLOT_EVALUATE_DEPENDENCIES);
            // A branch without a program holds. One with a program fails when the core has no
            // evaluator, and then takes its else list.
            const bool holds =
                c->program == nullptr || (eval != nullptr && eval(mcb, c->program, block, nullptr, 0) != 0);
            const ActionNode *next = holds ? c->thenList : c->elseList;
            if (next == nullptr)
                break;
            if (depth == kMaxDepth)
                return;
            // The node after the branch is saved and the loop continues without the ++node below.
            // If the fourth node branches, the sub-list's ACT_RETURN resumes at the fifth.
            stack[depth++] = node + 1;
            node = next;
            continue;
        }
        case ACT_ADDON: {
            const auto *a = static_cast<const AddOnCallRecord *>(node->record);
            if (a == nullptr)
                break;
            _ADDONREC *recs = MCBAddOns(mcb);
            for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i) {
                const _ADDONDESC *desc = recs[i].lpAddOnDesc;
                if (desc == nullptr || desc->iAddOnId != a->addOnId)
                    continue;
                // The two offsets locate this add-on's own areas inside the settings block. The
                // search stops at the first matching id, whether or not it has a callback.
                if (desc->AddOnScriptCallBack != nullptr)
                    desc->AddOnScriptCallBack(mcb, pdev, block, a->first, a->addOnId, a->second,
                                              pdev->iPageCount, block + recs[i].iOffsetDM,
                                              block + recs[i].iOffsetPS);
                break;
            }
            break;
        }
        case ACT_WRITECALL: {
            const auto *w = static_cast<const WriteCallRecord *>(node->record);
            if (w != nullptr && mcb->ModelWriteCallBack != nullptr)
                mcb->ModelWriteCallBack(mcb, pdev, block, static_cast<LONG>(w->code),
                                        static_cast<LONG>(w->argument), pdev->iPageCount);
            break;
        }
        default:
            break;
        }
        ++node;
    }
}
