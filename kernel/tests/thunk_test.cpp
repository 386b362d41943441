// The dispatch map and the thunks, against stand-in slot tables and a
// stand-in PDEV: which entries get hooked, the guards of every thunk, the
// escapes and copies answered without the core.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel.h"
#include "plat/base.h"
#include "plat/engine.h"

namespace {

using namespace kernel;

// Runs the thunks and BuildDdiTable against a slot table filled with recording functions instead
// of a real core. The Thunks fixture places a PDEV in plain memory, points it at that table and at
// g_mcb, and registers it; the tests then fetch a thunk by DDI index and look at its result, the
// last error and g_calls. The recorders are plain functions without a context argument, so they
// report through globals, which must be cleared before a call whose trace matters. The job-finish
// callback reports through g_jf in the same way.
void Dummy() {}

// The thunk of a DDI index.
template <class F>
F Thunk(ULONG index) {
    // The table stores thunks as PFN, so the caller must name the exact function type as F for the
    // cast back to be valid.
    for (const FnRow &row : entire_fn_table)
        if (row.ddiIndex == index)
            return reinterpret_cast<F>(row.thunk);
    return nullptr;
}

TEST(DispatchMap, HooksTheRowsWhoseSlotIsFilled) {
    _PDL_FUNC_TABLE table{};
    // All 32 slots are filled, but slot 29 has no row in the map, so 31 entries come out.
    for (int s = 0; s < 32; ++s)
        table.slot[s] = &Dummy;
    DRVFN out[kFnRows];
    EXPECT_EQ(BuildDdiTable(&table, entire_fn_table, kFnRows, out), 31u);

    // This package's core: no draw escape (19), no spool type (31).
    table.slot[19] = nullptr;
    table.slot[31] = nullptr;
    // Two empty slots leave 31 - 2 = 29 entries. This must hold before the loop reads out, because
    // entries past the returned count are not written.
    ASSERT_EQ(BuildDdiTable(&table, entire_fn_table, kFnRows, out), 29u);
    const std::vector<ULONG> order = {0,  7,  1,  2,  3,  4,  23, 26, 27, 28, 37, 53, 33, 35, 34,
                                      32, 57, 58, 12, 13, 24, 18, 20, 19, 17, 14, 15, 16, 47};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(out[i].iFunc, order[i]) << i;
        EXPECT_EQ(out[i].pfn, Thunk<PFN>(order[i]));
    }
    // A null table hooks nothing; it is not an error that has to be caught by the caller.
    EXPECT_EQ(BuildDdiTable(nullptr, entire_fn_table, kFnRows, out), 0u);
}

// A stand-in PDEV whose slot table records which slots were called.
std::string g_calls;
_MCB g_mcb{};

// The returned handle is never used; it only has to differ from the null that the thunk returns on
// refusal.
HSURF SlotEnableSurface(DHPDEV) {
    g_calls += "4 ";
    return reinterpret_cast<HSURF>(uintptr_t{1});
}
void SlotCompletePDEV(DHPDEV, HDEV) { g_calls += "2 "; }
void SlotDisableSurface(DHPDEV) { g_calls += "5 "; }
// The address of g_calls serves as a non-null result, so success can be told from a refusal.
PVOID SlotQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *) {
    g_calls += "8 ";
    return &g_calls;
}
SURFOBJ *g_psoSeen = nullptr;
BOOL SlotStartPage(SURFOBJ *pso) {
    g_calls += "13 ";
    // The surface must be read from the PDEV during the call, since the thunk clears the field
    // before it returns.
    g_psoSeen = static_cast<PDEV *>(static_cast<void *>(pso->dhpdev))->pso;
    return TRUE;
}
BOOL SlotEndDoc(SURFOBJ *, FLONG) {
    g_calls += "15 ";
    return TRUE;
}
ULONG SlotEscape(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID) {
    g_calls += "18 ";
    return 1;
}
ULONG SlotFontManagement(SURFOBJ *, FONTOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID) {
    g_calls += "30 ";
    return 1;
}

// What the model callback was last given. The data pointer is kept as an offset from g_jfOut, so 0
// means the start of the output block and 2 means just past the first word.
struct JobFinishCall {
    LONG code = 0;
    LONG_PTR room = 0;
    ptrdiff_t dataAt = 0;
    int calls = 0;
};
JobFinishCall g_jf;
BYTE *g_jfOut = nullptr;
// Stands in for the model's callback. g_jfOut must point to the output block before the escape is
// sent, and the 1 returned here is what EscJobFinishCallback turns into TRUE.
LONG RecordJobFinish(_MCB *, void *, LPCDEVMODE, LONG_PTR value, LONG code, void *data) {
    ++g_jf.calls;
    g_jf.code = code;
    g_jf.room = value;
    g_jf.dataAt = static_cast<BYTE *>(data) - g_jfOut;
    return 1;
}

class Thunks : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        table_.slot[PDL_SLOT_ENABLE_SURFACE] = reinterpret_cast<PFN>(&SlotEnableSurface);
        table_.slot[PDL_SLOT_COMPLETE_PDEV] = reinterpret_cast<PFN>(&SlotCompletePDEV);
        table_.slot[PDL_SLOT_DISABLE_SURFACE] = reinterpret_cast<PFN>(&SlotDisableSurface);
        table_.slot[PDL_SLOT_QUERY_FONT_TREE] = reinterpret_cast<PFN>(&SlotQueryFontTree);
        table_.slot[PDL_SLOT_START_PAGE] = reinterpret_cast<PFN>(&SlotStartPage);
        table_.slot[PDL_SLOT_END_DOC] = reinterpret_cast<PFN>(&SlotEndDoc);
        table_.slot[PDL_SLOT_ESCAPE] = reinterpret_cast<PFN>(&SlotEscape);
        table_.slot[PDL_SLOT_FONT_MANAGEMENT] = reinterpret_cast<PFN>(&SlotFontManagement);
        g_mcb.iCompleteDevmodeSize = 64;
        g_mcb.ModelJobFinishCallBack = RecordJobFinish;
        // One block holds the PDEV and, right behind it, 64 bytes of settings, which is what
        // iSettingsOffset and iSettingsSize describe. The vector must not grow afterwards, as
        // pdev_ points into it.
        memory_.assign(sizeof(PDEV) + 64, 0);
        pdev_ = reinterpret_cast<PDEV *>(memory_.data());
        pdev_->dwSignature = pdev_->dwSignatureEnd = PDEV_SIGNATURE;
        pdev_->lpOps = &table_;
        pdev_->lpMCB = &g_mcb;
        pdev_->iSettingsOffset = sizeof(PDEV);
        pdev_->iSettingsSize = 64;
        // Without this the thunks would refuse the PDEV, because validation first asks the
        // registry for its address.
        RegisterPdev(pdev_);
        so_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    }
    // The address leaves the registry while memory_ is still alive, so no later test can find a
    // stale entry.
    void TearDown() override { UnregisterPdev(pdev_); }

    DHPDEV dh() const { return reinterpret_cast<DHPDEV>(pdev_); }

    _PDL_FUNC_TABLE table_{};
    std::vector<BYTE> memory_;
    PDEV *pdev_ = nullptr;
    SURFOBJ so_{};
};

// Each thunk once: the PDEV given (valid, invalid or cancelled) and
// whether the call went through.
struct Case {
    const char *name;
    bool ends;  // allowed for a cancelled job
    // Returns whether the call reached the slot. Thunks with a result are judged by it; the two
    // void ones are judged by their number in g_calls, so that string must be empty beforehand.
    bool (*call)(DHPDEV pdev, SURFOBJ *pso);
};
const Case kCases[] = {
    {"EnableSurface", false,
     [](DHPDEV p, SURFOBJ *) { return Thunk<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(p) != nullptr; }},
    {"CompletePDEV", true,
     [](DHPDEV p, SURFOBJ *) {
         Thunk<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(p, nullptr);
         return g_calls.find("2 ") != std::string::npos;
     }},
    {"DisableSurface", true,
     [](DHPDEV p, SURFOBJ *) {
         Thunk<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(p);
         return g_calls.find("5 ") != std::string::npos;
     }},
    {"QueryFontTree", true,
     [](DHPDEV p, SURFOBJ *) {
         return Thunk<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree)(p, 0, 1, 3, nullptr) != nullptr;
     }},
    {"StartPage", false,
     [](DHPDEV, SURFOBJ *s) { return Thunk<PFN_DrvStartPage>(INDEX_DrvStartPage)(s) != FALSE; }},
    {"EndDoc", true,
     [](DHPDEV, SURFOBJ *s) { return Thunk<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(s, 0) != FALSE; }},
    {"Escape", false,
     [](DHPDEV, SURFOBJ *s) { return Thunk<PFN_DrvEscape>(INDEX_DrvEscape)(s, 4000, 0, nullptr, 0, nullptr) != 0; }},
    {"FontManagement", false,
     [](DHPDEV, SURFOBJ *s) {
         return Thunk<PFN_DrvFontManagement>(INDEX_DrvFontManagement)(s, nullptr, 515, 0, nullptr, 0, nullptr) != 0;
     }},
};

TEST_F(Thunks, GuardEveryCall) {
    SURFOBJ bogus{};
    bogus.dhpdev = reinterpret_cast<DHPDEV>(uintptr_t{0x10});  // never followed
    for (const Case &c : kCases) {
        g_calls.clear();
        SetLastError(0);
        // Both forms of the bad PDEV are passed, directly and inside a surface; each case uses the
        // one its thunk takes.
        EXPECT_FALSE(c.call(bogus.dhpdev, &bogus)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(g_calls, "") << c.name;

        pdev_->fCancelled = TRUE;
        SetLastError(0);
        // The fixture's PDEV is valid here, so only the cancel flag decides: thunks that end a job
        // get through and leave the last error at 0, the others stop with ERROR_CANCELLED.
        EXPECT_EQ(c.call(dh(), &so_), c.ends) << c.name;
        EXPECT_EQ(GetLastError(), c.ends ? 0u : ERROR_CANCELLED) << c.name;
        pdev_->fCancelled = FALSE;

        // A void thunk may have left its number during the cancelled call, so the trace is emptied
        // to make the next check prove a new call.
        g_calls.clear();
        EXPECT_TRUE(c.call(dh(), &so_)) << c.name;
    }
}

TEST_F(Thunks, DocumentCallsLeaveTheirSurfaceForTheCall) {
    g_psoSeen = nullptr;
    // Covers both sides of the rule: the slot sees the surface in the PDEV while it runs, and the
    // field is null again afterwards.
    EXPECT_TRUE(Thunk<PFN_DrvStartPage>(INDEX_DrvStartPage)(&so_));
    EXPECT_EQ(g_psoSeen, &so_);
    EXPECT_EQ(pdev_->pso, nullptr);
}

TEST_F(Thunks, FontManagementSupportIsAnsweredBeforeAnyCheck) {
    auto fm = Thunk<PFN_DrvFontManagement>(INDEX_DrvFontManagement);
    pdev_->fCancelled = TRUE;
    for (ULONG q : {8u, 515u, 516u, 517u, 256u, 518u}) {
        const bool supported = q != 256 && q != 518;
        EXPECT_EQ(fm(&so_, nullptr, QUERYESCSUPPORT, sizeof q, &q, 0, nullptr), supported ? 1u : 0u) << q;
        // A null surface names no PDEV, so this would fail if the support query came after the
        // PDEV check.
        EXPECT_EQ(fm(nullptr, nullptr, QUERYESCSUPPORT, sizeof q, &q, 0, nullptr), supported ? 1u : 0u) << q;
    }
    // The queried number must be there to be read.
    WORD shortIn = 516;
    SetLastError(0);
    // Only 2 bytes are offered where a 4-byte ULONG is needed, so the call must fail on the size
    // before it reads the input.
    EXPECT_EQ(fm(&so_, nullptr, QUERYESCSUPPORT, sizeof shortIn, &shortIn, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(g_calls, "");
}

TEST_F(Thunks, JobFinishQueriesGoToTheModel) {
    auto esc = Thunk<PFN_DrvEscape>(INDEX_DrvEscape);
    BYTE in[32] = {}, out[32];
    g_jfOut = out;

    // 15206: the code is the first word, the data starts 2 bytes in.
    in[0] = JFQUERY_PHYS_ORDER;
    in[5] = 0x77;
    g_jf = {};
    // The fill pattern makes bytes copied from the input stand out from bytes left alone.
    std::memset(out, 0xCC, sizeof out);
    EXPECT_EQ(esc(&so_, DRVESC_JOB_FINISH_QUERY, sizeof in, in, sizeof out, out), 1u);
    EXPECT_EQ(g_jf.calls, 1);
    EXPECT_EQ(g_jf.code, JFQUERY_PHYS_ORDER);
    EXPECT_EQ(g_jf.dataAt, 2);
    // Of the 32 output bytes, the 2 in front of the data are taken off, which leaves room for 30.
    EXPECT_EQ(g_jf.room, 30);
    EXPECT_EQ(out[5], 0x77);  // the query reads the caller's block, copied

    // Other codes, or sizes that differ: FALSE without asking the model.
    g_jf = {};
    in[0] = 9;
    EXPECT_EQ(esc(&so_, DRVESC_JOB_FINISH_QUERY, sizeof in, in, sizeof out, out), 0u);
    in[0] = JFQUERY_FONT_CODE_DATA;
    // The code is valid here, but 32 bytes in against 31 out is refused, as the block is copied
    // whole.
    EXPECT_EQ(esc(&so_, DRVESC_JOB_FINISH_QUERY, sizeof in, in, sizeof out - 1, out), 0u);
    // The sizes match, but one byte cannot hold the 2-byte code.
    EXPECT_EQ(esc(&so_, DRVESC_JOB_FINISH_QUERY, 1, in, 1, out), 0u);
    EXPECT_EQ(g_jf.calls, 0);

    // 15212: the code is the third word; the data is the output, holding
    // a copy of the input rather than whatever the caller left there.
    std::memset(in, 0, sizeof in);
    // Byte 4 is the low byte of the third word; the rest of the block is zero, so the word equals
    // the code.
    in[4] = JFQUERY_FONT_CODE_DATA;
    in[9] = 0x55;
    std::memset(out, 0xCC, sizeof out);
    EXPECT_EQ(esc(&so_, DRVESC_PAGE_MARK, sizeof in, in, sizeof out, out), 1u);
    EXPECT_EQ(g_jf.code, JFQUERY_FONT_CODE_DATA);
    EXPECT_EQ(g_jf.dataAt, 0);
    EXPECT_EQ(g_jf.room, 32);
    EXPECT_EQ(out[9], 0x55);
    EXPECT_EQ(g_calls, "");  // never the core's escape slot
}

TEST_F(Thunks, CopyingFromTheDeviceGivesWhite) {
    HBITMAP target = EngCreateBitmap({64, 8}, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    // A device surface is not of type STYPE_BITMAP, which is what sends DrvCopyBits to the erase
    // instead of the core.
    HSURF device = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev_), {64, 8}, BMF_1BPP);
    ASSERT_TRUE(target && device);
    SURFOBJ *dst = EngLockSurface(reinterpret_cast<HSURF>(target));
    SURFOBJ *src = EngLockSurface(device);
    // At 1 bit per pixel, columns 8 to 23 are bytes 1 and 2 of a row, and the exclusive bottom
    // edge of 4 leaves rows 2 and 3.
    RECTL rect{8, 2, 24, 4};
    POINTL origin{0, 0};
    EXPECT_TRUE(Thunk<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(dst, src, nullptr, nullptr, &rect, &origin));
    // The bitmap is top-down with 8 bytes to a row, so byte x of row y lies at y * 8 + x from the
    // first scan line.
    const BYTE *bits = static_cast<const BYTE *>(dst->pvScan0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(bits[y * 8 + x], (y >= 2 && y < 4 && (x == 1 || x == 2)) ? 0xFF : 0x00)
                << x << "," << y;
    EXPECT_EQ(g_calls, "");
    // Both locks are released before the surfaces are deleted.
    EngUnlockSurface(src);
    EngUnlockSurface(dst);
    EngDeleteSurface(device);
    EngDeleteSurface(reinterpret_cast<HSURF>(target));
}

}  // namespace
