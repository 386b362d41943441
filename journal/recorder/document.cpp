// Documents and pages of a journaling PDEV: the document header at the
// first page, a page entry per logical page, and at the end of the
// document the bitmap size list, the page summary, the completed
// finishing record and the trailer.  The job's page counters live here
// too, mirrored into the settings the PCL core and the printer interface
// read.
#include <atomic>
#include <cstring>

#include "generated/jfdata.h"
#include "jfquery.h"
#include "plat/base.h"
#include "recorder.h"
#include "recorder_heap.h"
#include "settings_ids.h"

using namespace journal;

namespace {

LONG Ask(PDEV *pdev, LONG code, void *block) {
    _MCB *mcb = pdev->lpMCB;
    if (mcb->ModelJobFinishCallBack == nullptr)
        return 0;
    return mcb->ModelJobFinishCallBack(mcb, pdev, PdevSettings(pdev), 0, code, block);
}

// A UTF-16 string of the settings block, up to its terminator within
// `chars` characters; its length in bytes.
DWORD FieldBytes(const WCHAR *s, size_t chars) {
    size_t n = 0;
    while (n < chars && s[n] != 0)
        ++n;
    return static_cast<DWORD>(n * sizeof(WCHAR));
}

// A string field of the header holds at most this many bytes.
constexpr DWORD kMaxHeaderString = 0xFFFE;

DWORD WriteHeader(PDEV *pdev, bool passThrough) {
    JOURNAL_STATE *js = JournalState(pdev);
    _MCB *mcb = pdev->lpMCB;
    BYTE *block = PdevSettings(pdev);
    const auto *area = reinterpret_cast<const DM_AREA *>(block);

    struct Str {
        const void *p;
        DWORD cb;
    } strs[DOCSTR_COUNT] = {};
    const JFSTRING &printer = js->strings[JFSTR_PRINTER_NAME];
    strs[DOCSTR_PRINTER] = {printer.lpData, printer.cb};
    strs[DOCSTR_PORT] = {area->szPortName,
                         FieldBytes(area->szPortName, sizeof area->szPortName / sizeof(WCHAR))};
    // The output is the application's (or the file chosen for print to
    // file), never the port name a DEVMODE carries: that field comes with
    // the document and would name any file the user can write.  Without
    // one the played job goes where a direct job goes, the printer's own
    // port.
    const JFSTRING &output = js->strings[JFSTR_OUTPUT_NAME];
    strs[DOCSTR_OUTPUT] = {output.lpData, output.cb};
    const JFSTRING &doc = js->strings[JFSTR_DOCUMENT_NAME];
    strs[DOCSTR_DOCUMENT] = {doc.lpData, doc.cb};

    DOC_HEADER h{};
    h.wVersion = DOC_HEADER_VERSION;
    h.bMajor = DOC_HEADER_MAJOR;
    h.bMinor = DOC_HEADER_MINOR;
    const JFDATA *d = UsableJfData(mcb);
    h.fFlags = static_cast<uint8_t>((passThrough ? DOCHEAD_PASSTHROUGH : 0) |
                                    (d != nullptr && DependencyHolds(mcb, d->lpDepHidePlayer, block)
                                         ? DOCHEAD_HIDE_PLAYER
                                         : 0));
    for (int i = 0; i < DOCSTR_COUNT; ++i) {
        // The length field has 16 bits: a longer name is cut, never
        // allowed to wrap and misplace everything after it.
        if (strs[i].cb > kMaxHeaderString)
            strs[i].cb = kMaxHeaderString;
        h.cbString[i] = static_cast<uint16_t>(strs[i].cb);
    }
    const DWORD cbDevmode = DevmodeAreaSize(mcb, block);
    h.cbDevmode = static_cast<uint16_t>(cbDevmode);
    h.cbQueuedEscapes = js->cbQueue;

    DEVMODEW *dm = BlockDevmode(block);
    const DWORD fields = dm->dmFields, flags = dm->dmDisplayFlags, freq = dm->dmDisplayFrequency;
    SetPlaybackMarker(dm);
    DWORD err = jfWriteType(pdev, JR_DOCHEAD);
    if (err == 0)
        err = jfWriteBytes(pdev, &h, sizeof h);
    for (int i = 0; err == 0 && i < DOCSTR_COUNT; ++i)
        err = jfWriteBytes(pdev, strs[i].p, strs[i].cb);
    if (err == 0)
        err = jfWriteBytes(pdev, block, cbDevmode);
    if (err == 0) {
        for (const ESCAPE_NODE *e = js->lpQueueHead; err == 0 && e != nullptr; e = e->lpNext) {
            const ESCAPE_HEAD head{e->iEscape, e->cbData};
            err = jfWriteBytes(pdev, &head, sizeof head);
            if (err == 0)
                err = jfWriteBytes(pdev, e + 1, e->cbData);
        }
        FreeEscapeQueue(js);
    }
    dm->dmFields = fields;
    dm->dmDisplayFlags = flags;
    dm->dmDisplayFrequency = freq;
    return err;
}

// The paper that a page of a fit-to-paper or other-paper layout goes on:
// the code of a row of the model's paper table, which a setting names.
// A row number outside the table keeps the page's own paper.
bool OtherPaper(PDEV *pdev, const JFDATA *d, uint16_t layoutType, uint16_t *paper) {
    _MCB *mcb = pdev->lpMCB;
    const BYTE *block = PdevSettings(pdev);
    LONG n = 0;
    if (d != nullptr && d->iOtherPaperUICB != 0)
        ReadUICB(mcb, block, d->iOtherPaperUICB, &n);
    else if (layoutType == JFL_FIT)
        n = GetSettingById(mcb, block, SID_iMultiPaperInd, 0);
    const MODELROOT *root = mcb->lpModelData;
    if (root == nullptr || root->lpPapers == nullptr || n < 0 || n >= root->iNumPapers)
        return false;
    *paper = static_cast<uint16_t>(root->lpPapers[n].iCode);
    return true;
}

DWORD EndPage(PDEV *pdev) {
    JOURNAL_STATE *js = JournalState(pdev);
    _MCB *mcb = pdev->lpMCB;
    const JFDATA *d = UsableJfData(mcb);
    if (d != nullptr && d->lpActPageEnd != nullptr)
        RunJfActionList(pdev, d->lpActPageEnd, PdevSettings(pdev));

    ++js->cPagesLife;
    ++pdev->iPageCount;
    jfClearPagePalettes(js);  // a palette used again in a later page is written again

    const DWORD err = jfWriteType(pdev, JR_ENDPAGE);
    if (js->fPageOpen && js->lpPageTail != nullptr) {
        js->fPageOpen = 0;
        ++js->cPagesDoc;
        PAGE_ENTRY &e = js->lpPageTail->entry;
        e.iPage = static_cast<uint16_t>(js->cPagesDoc);
        e.cbPage = js->cbWritten - e.ofsPage;
        const DEVMODEW *dm = BlockDevmode(PdevSettings(pdev));
        e.dmPaperSize = static_cast<uint16_t>(dm->dmPaperSize);
        e.dmOrientation = static_cast<uint16_t>(dm->dmOrientation);
        if (js->jf.wBooklet == 1) {
            const JFBOOKLET *row = d != nullptr ? JfBookletRow(d->lpBookletSheets, e.dmPaperSize,
                                                               e.dmOrientation)
                                                : nullptr;
            if (row != nullptr) {
                e.dmPaperSize = row->wSheetPaper;
                e.dmOrientation = row->wSheetOrientation;
            } else if ((js->jf.fFlags & JFF_SCALING) != 0 &&
                       (e.dmOrientation == 1 || e.dmOrientation == 2)) {
                e.dmOrientation = static_cast<uint16_t>(3 - e.dmOrientation);
            }
        } else if (js->jf.wLayoutType == JFL_FIT || js->jf.wLayoutType == JFL_OTHER_PAPER) {
            OtherPaper(pdev, d, js->jf.wLayoutType, &e.dmPaperSize);
        }
    }
    // A page whose bytes did not reach the spooler has failed.
    const DWORD flushed = jfFlush(pdev);
    return err != 0 ? err : flushed;
}

template <class T>
DWORD WriteValue(PDEV *pdev, const T &v) {
    return jfWriteBytes(pdev, &v, sizeof v);
}

// The model's answers at the end of the document, then the finishing
// record with its extras.  `order1`/`order2` and `text` are the caller's
// to free.
DWORD WriteJobFinish(PDEV *pdev, DWORD **order1, DWORD **order2, BYTE **text) {
    JOURNAL_STATE *js = JournalState(pdev);
    JF_RECORD &jf = js->jf;
    DWORD repeat = 1;

    if (jf.wPageOrder == JFO_ASK_AT_END) {
        JFQ_PRINTORDER q{js->cPagesDoc, 1, 1};
        jf.wPageOrder = JFO_OWN;
        if (Ask(pdev, JFQUERY_PRINT_ORDER, &q) == 1 && q.iOrder >= JFO_OWN &&
            q.iOrder <= JFO_PHYSICAL) {
            jf.wPageOrder = static_cast<uint16_t>(q.iOrder);
            if (q.cRepeat != 1) {
                jf.fFlags |= JFF_REPEAT;
                repeat = q.cRepeat;
            }
        }
    }

    if (jf.wBooklet == 1) {
        JFQ_BOOKLET q{};
        if (Ask(pdev, JFQUERY_BOOKLET, &q) == 1) {
            jf.wGutter = q.wGutter;
            jf.wCreep = q.wCreep;
            jf.wSignature = q.wBinding;
            jf.fFlags = static_cast<uint16_t>((jf.fFlags & ~JFF_BOOKLET_VALUES) |
                                              ((q.dwFill & 1) != 0 ? JFF_BOOKLET_VALUES : 0));
        } else {
            jf.wGutter = jf.wCreep = jf.wSignature = 0;
            jf.fFlags &= static_cast<uint16_t>(~JFF_BOOKLET_VALUES);
        }
    }

    DWORD cells = 0;
    if ((jf.fFlags & JFF_NUP) != 0 && jf.wArrangement == JF_ARRANGE_EXPLICIT) {
        JFQ_LAYOUT q{};
        const LONG r = Ask(pdev, JFQUERY_LAYOUT, &q);
        // Counts that do not fit the record's fields, or an unreasonable
        // sheet, are no answer.
        const bool usable = r != 0 && q.cColumns != 0 && q.cRows != 0 && q.cColumns <= 0xFFFF &&
                            q.cRows <= 0xFFFF && uint64_t{q.cColumns} * q.cRows <= 0x10000;
        if (!usable) {
            jf.fFlags &= static_cast<uint16_t>(~(JFF_NUP | JFF_BORDERS | JFF_SCALING));
            jf.wColumns = jf.wRows = 1;
            jf.wLayoutType = JFL_NONE;
        } else {
            const DWORD columns = q.cColumns, rows = q.cRows;
            cells = columns * rows;
            *order1 = static_cast<DWORD *>(jfHeapAlloc(cells * sizeof(DWORD)));
            *order2 = static_cast<DWORD *>(jfHeapAlloc(cells * sizeof(DWORD)));
            bool answered = false;
            if (*order1 != nullptr && *order2 != nullptr) {
                std::memset(*order1, 0, cells * sizeof(DWORD));
                std::memset(*order2, 0, cells * sizeof(DWORD));
                q.lpOrder1 = *order1;
                q.lpOrder2 = *order2;
                // The arrays were sized for the first counts: a second
                // answer with other counts cannot be written out.
                answered = Ask(pdev, JFQUERY_LAYOUT, &q) != 0 && q.cColumns == columns &&
                           q.cRows == rows;
            }
            if (answered) {
                jf.wColumns = static_cast<uint16_t>(columns);
                jf.wRows = static_cast<uint16_t>(rows);
            } else {
                jf.wArrangement = 1;
                cells = 0;
            }
        }
    }

    if ((jf.fFlags & JFF_NUP) != 0 && jf.rot.wMode == JFROT_FROM_MODEL) {
        JFQ_ROTATION q{};
        if (Ask(pdev, JFQUERY_ROTATION, &q) != 0)
            ConvertRotation(&q, true, &jf.rot);
        else
            DefaultRotation(&jf.rot);
    }

    DWORD messageId = 0, cbText = 0;
    if ((jf.fFlags & JFF_MANUAL_DUPLEX) != 0) {
        JFQ_MANUALDUPLEX q{};
        if (Ask(pdev, JFQUERY_MANUAL_DUPLEX, &q) == 1) {
            if (q.cbLength != 0) {
                cbText = q.cbLength;
                *text = static_cast<BYTE *>(jfHeapAlloc(cbText));
                if (*text != nullptr) {
                    // The heap is shared by every job: the answer may
                    // fill less than it asked for.
                    std::memset(*text, 0, cbText);
                    q.cbLength = cbText;
                    q.lpText = reinterpret_cast<WCHAR *>(*text);
                    if (Ask(pdev, JFQUERY_MANUAL_DUPLEX, &q) == 1)
                        jf.fFlags |= JFF_MESSAGE_TEXT;
                }
            } else if (q.idMessage != 0) {
                messageId = q.idMessage;
                jf.fFlags |= JFF_MESSAGE_ID;
            }
        }
    }

    DWORD err = jfWriteType(pdev, JR_JOBFINISH);
    if (err == 0)
        err = WriteValue(pdev, jf);
    if (err == 0 && (jf.fFlags & JFF_REPEAT) != 0)
        err = WriteValue(pdev, repeat);
    if (err == 0 && (jf.fFlags & JFF_NUP) != 0 && jf.wArrangement == JF_ARRANGE_EXPLICIT &&
        cells != 0) {
        err = jfWriteBytes(pdev, *order1, cells * sizeof(DWORD));
        if (err == 0)
            err = jfWriteBytes(pdev, *order2, cells * sizeof(DWORD));
    }
    if (err == 0 && (jf.fFlags & JFF_MESSAGE_ID) != 0)
        err = WriteValue(pdev, messageId);
    else if (err == 0 && (jf.fFlags & JFF_MESSAGE_TEXT) != 0) {
        err = WriteValue(pdev, cbText);
        if (err == 0)
            err = jfWriteBytes(pdev, *text, cbText);
    }
    return err;
}

DWORD WriteJournalEnd(PDEV *pdev) {
    JOURNAL_STATE *js = JournalState(pdev);
    DWORD err = 0;
    if (js->fPageOpen)
        err = EndPage(pdev);
    if (js->cPagesDoc == 0) {
        FreeDocumentLists(js);
        return err;
    }

    DWORD ofsBitmaps = 0;
    if (err == 0 && js->cBitmaps != 0) {
        ofsBitmaps = js->cbWritten;
        err = WriteValue(pdev, js->cBitmaps);
        if (err == 0)
            err = jfWriteBytes(pdev, js->lpBitmapSizes, js->cBitmaps * sizeof(DWORD));
    }

    const DWORD ofsSummary = js->cbWritten;
    for (PAGE_NODE *n = js->lpPageHead; err == 0 && n != nullptr; n = n->lpNext) {
        if (n->lpDevmode != nullptr) {
            auto *dm = reinterpret_cast<DEVMODEW *>(n->lpDevmode);
            SetPlaybackMarker(dm);
            const uint16_t size = static_cast<uint16_t>(DWORD{dm->dmSize} + dm->dmDriverExtra);
            err = jfWriteType(pdev, JR_RESETDEV);
            if (err == 0)
                err = WriteValue(pdev, size);
            if (err == 0)
                err = jfWriteBytes(pdev, n->lpDevmode, size);
        }
        if (err == 0)
            err = jfWriteType(pdev, JR_PAGESTART);
        if (err == 0)
            err = WriteValue(pdev, n->entry);
    }

    DWORD *order1 = nullptr, *order2 = nullptr;
    BYTE *text = nullptr;
    const DWORD ofsJobFinish = js->cbWritten;
    const DWORD errFinish = WriteJobFinish(pdev, &order1, &order2, &text);
    if (err == 0 && errFinish == 0) {
        JOURNAL_TRAILER t{JOURNAL_SIGNATURE, js->cPagesDoc, ofsJobFinish, ofsSummary, ofsBitmaps,
                          js->cbWritten + static_cast<DWORD>(sizeof(JOURNAL_TRAILER))};
        err = WriteValue(pdev, t);
    }
    jfHeapFree(order1);
    jfHeapFree(order2);
    jfHeapFree(text);
    return err != 0 ? err : errFinish;
}

}  // namespace

void WritePageCounters(PDEV *pdev) {
    JOURNAL_STATE *js = JournalState(pdev);
    _MCB *mcb = pdev->lpMCB;
    BYTE *block = PdevSettings(pdev);
    SetSettingById(mcb, block, SID_iInstructionPageNumber, js->iInstructionPage);
    SetSettingById(mcb, block, SID_iJobPageNumber, js->iJobPage);
    SetSettingById(mcb, block, SID_iPhysicalPageNumber, js->iPhysicalPage);
}

void FreeDocumentLists(JOURNAL_STATE *js) {
    for (PAGE_NODE *n = js->lpPageHead; n != nullptr;) {
        PAGE_NODE *next = n->lpNext;
        jfHeapFree(n->lpDevmode);
        jfHeapFree(n);
        n = next;
    }
    js->lpPageHead = js->lpPageTail = nullptr;
    jfHeapFree(js->lpPendingDevmode);
    js->lpPendingDevmode = nullptr;
    jfHeapFree(js->lpBitmapSizes);
    js->lpBitmapSizes = nullptr;
    js->cBitmaps = js->cBitmapCapacity = 0;
    jfFreePagePalettes(js);
    // Font records and embedded fonts are named by their offset in one
    // journal: the next document writes its own.
    jfFreeCaches(js);
    js->cEmbedded = 0;
    js->cPagesDoc = 0;
}

void ResetCounters(PDEV *pdev) {
    static std::atomic<DWORD> journals{0};
    JOURNAL_STATE *js = JournalState(pdev);
    js->iJournal = ++journals;
    js->dwDocWord = 0;
    js->fPageOpen = 0;
    js->cbWritten = 0;
    FreeDocumentLists(js);
    js->iPhysicalPage = 1;
    js->iJobPage = 1;
    js->iInstructionPage = 0;
    _MCB *mcb = pdev->lpMCB;
    BYTE *block = PdevSettings(pdev);
    SetSettingById(mcb, block, SID_iCopyNumber, 1);
    SetSettingById(mcb, block, SID_iInsertedBlankPage, 0);
    SetSettingById(mcb, block, SID_iInstructionPageNumber, 0);
    SetSettingById(mcb, block, SID_iJobPageNumber, 1);
    SetSettingById(mcb, block, SID_iPhysicalPageNumber, 1);
    SetSettingById(mcb, block, SID_iTotalPhysicalPages, 0);
    SetSettingById(mcb, block, SID_iTotalJobPages, 0);
    SetSettingById(mcb, block, SID_iRepeatNumber, 1);
}

BOOL jfStartDoc(SURFOBJ *pso, LPWSTR, DWORD) {
    PDEV *pdev = PdevOf(pso);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    js->dwFlags &= ~JSF_REFUSED;
    if ((js->dwFlags & JSF_DOC_OPEN) != 0)
        return TRUE;
    if (js->strings[JFSTR_JOURNAL_FILE].cb != 0) {
        ResetCounters(pdev);
        pdev->iPageCount = 1;
        return TRUE;
    }
    // Without a journal file the job cannot be recorded: nothing of this
    // document is written.
    js->dwFlags |= JSF_REFUSED;
    js->dwStreamError = ERROR_PRINT_CANCELLED;
    SetLastError(ERROR_PRINT_CANCELLED);
    return FALSE;
}

BOOL StartPageWith(PDEV *pdev, bool passThrough) {
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || js->dwStreamError != 0) {
        SetLastError(js != nullptr ? js->dwStreamError : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((js->dwFlags & JSF_DOC_OPEN) == 0) {
        js->dwFlags |= JSF_DOC_OPEN;
        ResetCounters(pdev);
        pdev->iPageCount = 1;
        if (DWORD err = WriteHeader(pdev, passThrough)) {
            SetLastError(err);
            return FALSE;
        }
    }
    std::memcpy(PdevSentSettings(pdev), PdevSettings(pdev), pdev->iSettingsSize);
    return TRUE;
}

BOOL jfStartPage(SURFOBJ *pso) { return StartPageWith(PdevOf(pso), false); }

DWORD OpenPage(PDEV *pdev) {
    JOURNAL_STATE *js = JournalState(pdev);
    auto *node = static_cast<PAGE_NODE *>(jfHeapAlloc(sizeof(PAGE_NODE)));
    if (node == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::memset(node, 0, sizeof *node);
    node->entry.ofsPage = js->cbWritten;
    node->entry.fFlags = PAGE_ENTRY_FLAGS;
    node->lpDevmode = js->lpPendingDevmode;
    js->lpPendingDevmode = nullptr;
    if (js->lpPageTail != nullptr)
        js->lpPageTail->lpNext = node;
    else
        js->lpPageHead = node;
    js->lpPageTail = node;
    js->fPageOpen = 1;
    const JFDATA *d = UsableJfData(pdev->lpMCB);
    if (d != nullptr && d->lpActPageStart != nullptr)
        RunJfActionList(pdev, d->lpActPageStart, PdevSettings(pdev));
    return 0;
}

BOOL SendPageOf(PDEV *pdev) {
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || js->dwStreamError != 0) {
        SetLastError(js != nullptr ? js->dwStreamError : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD err = EndPage(pdev);
    ++js->iPhysicalPage;
    if (js->iJobPage != 0)
        ++js->iJobPage;
    WritePageCounters(pdev);
    if (err != 0) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

BOOL jfSendPage(SURFOBJ *pso) { return SendPageOf(PdevOf(pso)); }

void EndInstructionPages(PDEV *pdev, DWORD n) {
    JOURNAL_STATE *js = JournalState(pdev);
    // The count goes into a byte, and no more pages can be instruction
    // pages than the job has had.
    const LONG most = js->iJobPage > 1 ? js->iJobPage - 1 : 0;
    LONG count = n > 255 ? 255 : static_cast<LONG>(n);
    if (count > most)
        count = most;
    js->jf.bInstructionPages = static_cast<uint8_t>(count);
    js->iJobPage -= count;
    js->iInstructionPage = js->iJobPage;
    WritePageCounters(pdev);
}

BOOL jfEndDoc(SURFOBJ *pso, FLONG fl) {
    PDEV *pdev = PdevOf(pso);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || js->dwStreamError != 0) {
        if (js != nullptr) {
            // The document is over all the same: its lists go.
            FreeDocumentLists(js);
            js->dwFlags &= ~JSF_DOC_OPEN;
            js->fPageOpen = 0;
        }
        SetLastError(js != nullptr ? js->dwStreamError : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((fl & ED_ABORTDOC) != 0)
        js->dwFlags |= JSF_REFUSED;
    jfFreeCaches(js);
    DWORD err = WriteJournalEnd(pdev);
    FreeDocumentLists(js);
    // The journal's last bytes go out here: a journal cut short is no job.
    if (const DWORD flushed = jfFlush(pdev); err == 0)
        err = flushed;
    js->cbWritten = 0;
    js->dwFlags &= ~JSF_DOC_OPEN;
    std::memset(PdevSentSettings(pdev), 0xFF, pdev->iSettingsSize);
    if (err != 0) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}
