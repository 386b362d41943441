// The kernel-mode answers to the job-finishing queries of this model.
//
// Every answer reads the settings of the block it is given and writes only
// inside the caller's data block, whose size it checks first: the journal
// player's blocks arrive through an escape with counts from outside.
// Blocks are copied in and out byte-wise, since an escape's block starts
// two bytes into its buffer.
#include "jobfinish.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "generated/jfdata.h"
#include "jfbytes.h"
#include "kstring.h"
#include "plat/base.h"
#include "settings_fields.h"

static_assert(std::endian::native == std::endian::little,
              "query blocks are little-endian byte layouts");

namespace kernel {
namespace {

using jfq::GetU32;
using jfq::PutU16;
using jfq::PutU32;
using jfq::Setting;
using jfq::Usable;

// The printer's job-finishing record: the `_MCB`'s, else the one the
// model data keeps for the printer index.
const JFDATA *PrinterJfData(const _MCB *mcb, LPCDEVMODE settings) {
    const JFDATA *jf;
    if (mcb != nullptr && mcb->lpJFData != nullptr)
        jf = static_cast<const JFDATA *>(mcb->lpJFData);
    else if (mcb != nullptr)
        jf = JfDataForPrinter(mcb->iPrinterIndex);
    else
        jf = JfDataForPrinter(static_cast<uint32_t>(Setting(settings, offsetof(DM_AREA, iPrinterIndex))));
    if (jf == nullptr || jf->iVersion != JF_VERSION || jf->iSize != JF_SIZE)
        return nullptr;
    return jf;
}

// Page order on the sheet for iMultiImage 1 to 5 (2, 4, 6, 9 and 16 pages
// per sheet); the second order is the first reversed, but for 6 pages.
constexpr DWORD kOrderPages[5] = {2, 4, 6, 9, 16};
constexpr DWORD kOrder[5][16] = {
    {2, 1},
    {3, 2, 4, 1},
    {4, 3, 5, 2, 6, 1},
    {5, 4, 3, 6, 9, 2, 7, 8, 1},
    {7, 6, 5, 4, 8, 15, 14, 3, 9, 16, 13, 2, 10, 11, 12, 1},
};
constexpr DWORD kOrderSixSecond[6] = {1, 6, 5, 2, 3, 4};

// Booklet binding by iSignature.
WORD BookletBinding(LONG signature) {
    switch (signature) {
    case 0: return 4;
    case 2: return 12;
    case 3: return 16;
    case 4: return 0;
    default: return 8;
    }
}

// Size of the block a caller of this process hands for a query: the
// driver's own record.  0 for the queries whose length depends on counts
// in the block, which must come with their size.
size_t OwnRecordSize(LONG code, const void *data) {
    switch (code) {
    case JFQUERY_PRINT_ORDER: return sizeof(JFQ_PRINTORDER);
    case JFQUERY_LAYOUT: return sizeof(JFQ_LAYOUT);
    case JFQUERY_BOOKLET: return sizeof(JFQ_BOOKLET);
    case JFQUERY_MANUAL_DUPLEX: return sizeof(JFQ_MANUALDUPLEX);
    case JFQUERY_ROTATION: return sizeof(JFQ_ROTATION);
    case JFQUERY_MAX_SUBST_CHARS: return sizeof(DWORD);
    case JFQUERY_SUBST_CHARS:
        // The recorder sizes its block for the capacity it states.
        return JFQ_SUBST_CHARS_AT +
               2u * static_cast<const BYTE *>(data)[JFQ_SUBST_CAPACITY_AT];
    default: return 0;
    }
}

}  // namespace

LONG QueryPrintOrder(LPCDEVMODE settings, void *block, size_t size) {
    if (!Usable(settings, block, size, sizeof(JFQ_PRINTORDER)))
        return 0;
    PutU32(block, offsetof(JFQ_PRINTORDER, iOrder), 2);
    PutU32(block, offsetof(JFQ_PRINTORDER, cRepeat), 2);
    return 1;
}

LONG QueryLayout(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size) {
    if (!Usable(settings, block, size, sizeof(JFQ_LAYOUT)))
        return 0;
    const LONG multi = Setting(settings, offsetof(DM_AREA, iMultiImage));
    if (Setting(settings, offsetof(DM_AREA, iPageLayout)) != 3 || multi == 0)
        return 0;
    JFQ_LAYOUT q;
    std::memcpy(&q, block, sizeof q);
    if (q.lpOrder1 == nullptr) {
        const JFDATA *jf = PrinterJfData(mcb, settings);
        const JFIMAGES *row = jf != nullptr ? JfImagesRow(jf->lpMultipleImages, multi) : nullptr;
        if (row == nullptr)
            return 0;
        q.cColumns = row->nColumns;
        q.cRows = static_cast<DWORD>(row->iImages) / row->nColumns;
        std::memcpy(block, &q, sizeof q);
        return 1;
    }
    if (multi < 1 || multi > 5)
        return 0;
    const DWORD *order = kOrder[multi - 1];
    const DWORD n = kOrderPages[multi - 1];
    // The arrays hold columns x rows entries, as the first answer gave
    // them; never write past what the block says they hold.
    if (static_cast<uint64_t>(q.cColumns) * q.cRows < n) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (DWORD i = 0; i < n; ++i)
        q.lpOrder1[i] = order[i];
    if (q.lpOrder2 != nullptr) {
        for (DWORD i = 0; i < n; ++i)
            q.lpOrder2[i] = multi == 3 ? kOrderSixSecond[i] : order[n - 1 - i];
    }
    return 1;
}

LONG QueryBooklet(LPCDEVMODE settings, void *block, size_t size) {
    if (!Usable(settings, block, size, sizeof(JFQ_BOOKLET)))
        return 0;
    PutU16(block, offsetof(JFQ_BOOKLET, wGutter),
           static_cast<WORD>(Setting(settings, offsetof(DM_AREA, iGutter))));
    PutU16(block, offsetof(JFQ_BOOKLET, wCreep),
           static_cast<WORD>(Setting(settings, offsetof(DM_AREA, iCreep))));
    PutU16(block, offsetof(JFQ_BOOKLET, wBinding),
           BookletBinding(Setting(settings, offsetof(DM_AREA, iSignature))));
    // Only the fill word's low half is the model's.
    PutU16(block, offsetof(JFQ_BOOKLET, dwFill),
           static_cast<WORD>(Setting(settings, offsetof(DM_AREA, iFillSignature))));
    return 1;
}

LONG QueryPhysOrder(LPCDEVMODE settings, void *block, size_t size) {
    if (!Usable(settings, block, size, sizeof(JFQ_PHYSORDER)))
        return 0;
    const LONG printOrder = Setting(settings, offsetof(DM_AREA, PrintOrder));
    if (printOrder != 2 && printOrder != 3)
        return 0;
    const bool odd = printOrder == 2;
    const uint64_t pages = GetU32(block, offsetof(JFQ_PHYSORDER, cPages));
    const DWORD entries = GetU32(block, offsetof(JFQ_PHYSORDER, cEntries));
    const uint64_t selected = odd ? (pages + 1) / 2 : pages / 2;
    if (entries == 0) {
        PutU32(block, offsetof(JFQ_PHYSORDER, cEntries), static_cast<DWORD>(selected));
        return 1;
    }
    if (!Usable(settings, block, size, sizeof(JFQ_PHYSORDER) + 4ull * entries))
        return 0;
    // At most the entries the block has room for, and only pages up to n.
    const uint64_t count = std::min<uint64_t>(entries, selected);
    for (uint64_t k = 0; k < count; ++k)
        PutU32(block, sizeof(JFQ_PHYSORDER) + 4 * k, static_cast<DWORD>(odd ? 2 * k + 1 : 2 * k + 2));
    return 1;
}

LONG QueryManualDuplex(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size) {
    if (!Usable(settings, block, size, sizeof(JFQ_MANUALDUPLEX)))
        return 0;
    JFQ_MANUALDUPLEX q;
    std::memcpy(&q, block, sizeof q);
    if (q.lpText != nullptr) {
        // The buffer holds the length the first answer asked for.
        const int capacity =
            static_cast<int>(std::min<DWORD>(JFQ_MANUAL_DUPLEX_TEXT_CHARS, q.cbLength / 2));
        if (mcb == nullptr || capacity == 0)
            return 0;
        return LOADSTRING(static_cast<HANDLE>(mcb->hLangRes), IDS_MANUAL_DUPLEX_TEXT, q.lpText,
                          capacity) > 0
                   ? 1
                   : 0;
    }
    const bool faceUp = Setting(settings, offsetof(DM_AREA, iFaceUpTray)) != 0;
    // A booklet folds along the sheet's short edge: the stack is turned
    // that way whatever duplex the document asked for.
    const bool booklet = Setting(settings, offsetof(DM_AREA, iJFOption)) == 2;
    if (Setting(settings, offsetof(DM_AREA, iDuplex)) == 1) {
        if (!faceUp)
            return 0;
        q.idMessage = booklet ? IDS_MANUAL_DUPLEX_FACEUP : IDS_MANUAL_DUPLEX_FACEUP_SIMPLEX;
    } else if (faceUp) {
        q.idMessage = IDS_MANUAL_DUPLEX_FACEUP;
    } else {
        q.cbLength = JFQ_MANUAL_DUPLEX_TEXT_BYTES;
    }
    std::memcpy(block, &q, sizeof q);
    return 1;
}

LONG QueryRotation(LPCDEVMODE settings, void *block, size_t size) {
    if (!Usable(settings, block, size, sizeof(JFQ_ROTATION)))
        return 0;
    if (Setting(settings, offsetof(DM_AREA, iRotationRule)) != 1)
        return 0;
    const LONG multi = Setting(settings, offsetof(DM_AREA, iMultiImage));
    const bool twoUp = multi == 1 || multi == 3;
    JFQ_ROTATION r{};
    r.dwMode = 1;
    r.wA = r.wB = twoUp ? 2 : 1;
    r.dwC = r.dwD = twoUp ? 1 : 0;
    r.iE = 1;
    r.wF = 1;
    r.wG = 1;
    r.wH = 90;
    r.wI = 90;
    r.dwJ = 1;
    std::memcpy(block, &r, sizeof r);
    return 1;
}

LONG ModelJobFinishCallBack(_MCB *mcb, void *, LPCDEVMODE settings, LONG_PTR value, LONG code,
                            void *data) {
    if (data == nullptr || settings == nullptr || value < 0)
        return 0;
    const size_t size = value > 0 ? static_cast<size_t>(value) : OwnRecordSize(code, data);
    switch (code) {
    case JFQUERY_PRINT_ORDER: return QueryPrintOrder(settings, data, size);
    case JFQUERY_LAYOUT: return QueryLayout(mcb, settings, data, size);
    case JFQUERY_BOOKLET: return QueryBooklet(settings, data, size);
    case JFQUERY_PHYS_ORDER: return QueryPhysOrder(settings, data, size);
    case JFQUERY_MANUAL_DUPLEX: return QueryManualDuplex(mcb, settings, data, size);
    case JFQUERY_ROTATION: return QueryRotation(settings, data, size);
    case JFQUERY_MAX_SUBST_CHARS: return QueryMaxSubstChars(mcb, settings, data, size);
    case JFQUERY_SUBST_CHARS: return QuerySubstChars(mcb, settings, data, size);
    case JFQUERY_FONT_CODE_DATA: return QueryFontCodeData(mcb, settings, data, size);
    default:
        // Escape support, layout reset and journal skipping are not served;
        // the instruction page and page marks are the user-mode side's.
        return 0;
    }
}

}  // namespace kernel
