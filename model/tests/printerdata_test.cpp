// Printer data through the spooler: the chunked store of the
// printer-sticky settings, reading it back, and damaged stores.
#include <numeric>

#include "model_test_util.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "printer_setup.h"

using namespace modeltest;

namespace {

// Tests how a block of settings is kept as printer data: one value holds the total size, and the
// bytes lie in chunks of at most 1024 under numbered names. Each test defines its own printer and
// removes it afterwards, so it starts with no stored values. Reading takes two calls, one with a
// null buffer for the size and one with a buffer for the bytes. To get stores the save function
// would not write, the tests set or delete single values directly through the spooler. A last
// test, without a printer, checks the macro accessors.
class PrinterData : public ::testing::Test {
protected:
    void SetUp() override {
        InstallEnv();
        ASSERT_TRUE(plat::spooler::DefinePrinter(ov910tools::Ov910Definition(u"Tavik OV 910", OV_DRIVER_DIR)));
        // Full access is asked for because the tests write and delete printer data through this
        // handle.
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(u"Tavik OV 910", &printer, &defaults));
    }
    void TearDown() override {
        // The handle is closed before the printer it belongs to is removed.
        ClosePrinter(printer);
        plat::spooler::RemovePrinter(u"Tavik OV 910");
    }

    // The stored value's bytes, or -1 when missing.
    long ValueSize(const char16_t *name) {
        DWORD type = 0, needed = 0;
        BYTE probe;
        // A length of 0 asks only for the size: a value with bytes answers ERROR_MORE_DATA and an
        // empty one ERROR_SUCCESS, and both set needed. Other results count as missing.
        DWORD rc = GetPrinterDataW(printer, name, &type, &probe, 0, &needed);
        return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA ? static_cast<long>(needed) : -1;
    }
    // ASSERT_EQ needs a function that returns void. When it fails it leaves Set, not the test that
    // called it.
    void Set(const char16_t *name, DWORD type, const void *data, DWORD size) {
        ASSERT_EQ(SetPrinterDataW(printer, name, type, static_cast<const BYTE *>(data), size),
                  ERROR_SUCCESS);
    }
    // i * 7 alone repeats every 256 bytes, which would make all chunks alike. The i / 251 part
    // tells them apart: byte 0 is 0, byte 1024 is 4 and byte 2048 is 8, so swapped chunks would
    // show.
    static std::vector<BYTE> Pattern(size_t n) {
        std::vector<BYTE> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<BYTE>(i * 7 + i / 251);
        return v;
    }

    HANDLE printer = nullptr;
};

TEST_F(PrinterData, StoredInChunksAndReadBack) {
    struct {
        DWORD size;
        std::vector<long> chunks;
    } cases[] = {
        {748, {748}},
        {2500, {1024, 1024, 452}},
        {11264, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024}},
        {1024, {1024}},
    };
    for (const auto &c : cases) {
        const std::vector<BYTE> data = Pattern(c.size);
        ASSERT_TRUE(SavePrinterDataToRegistry(printer, data.data(), c.size)) << c.size;
        DWORD stored = 0, type = 0, needed = 0;
        ASSERT_EQ(GetPrinterDataW(printer, u"PrinterDataSize", &type,
                                  reinterpret_cast<BYTE *>(&stored), 4, &needed),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, 4u);
        EXPECT_EQ(stored, c.size);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            // The first chunk has no number and the second is PrinterData_1, so the number equals
            // the chunk's index.
            std::u16string name = i == 0 ? u"PrinterData" : u"PrinterData_" + plat::to_u16(std::to_string(i));
            EXPECT_EQ(ValueSize(name.c_str()), c.chunks[i]) << c.size << " " << i;
        }

        DWORD size = 0;
        EXPECT_TRUE(GetPrinterDataFromRegistry(printer, &size, nullptr));
        EXPECT_EQ(size, c.size);
        std::vector<BYTE> back(size);
        EXPECT_TRUE(GetPrinterDataFromRegistry(printer, &size, back.data()));
        EXPECT_EQ(back, data) << c.size;
    }
    // The eleventh chunk's name has two digits.
    EXPECT_EQ(ValueSize(u"PrinterData_10"), 1024);
}

TEST_F(PrinterData, MissingAndRefusedSizes) {
    // 99 is a marker: the 0 expected below shows that a failed read clears the size.
    DWORD size = 99;
    EXPECT_FALSE(GetPrinterDataFromRegistry(printer, &size, nullptr));
    EXPECT_EQ(size, 0u);
    // More than the chunk names can hold is neither written nor read.
    std::vector<BYTE> big(PRINTERDATA_MAX + 1);
    EXPECT_FALSE(SavePrinterDataToRegistry(printer, big.data(), PRINTERDATA_MAX + 1));
    // The refusal comes before anything is written, so not even the size value exists.
    EXPECT_EQ(ValueSize(u"PrinterDataSize"), -1);
    DWORD huge = 200000;
    Set(u"PrinterDataSize", 4, &huge, 4);
    size = 99;
    EXPECT_FALSE(GetPrinterDataFromRegistry(printer, &size, nullptr));
    EXPECT_EQ(size, 0u);
    // A size value of the wrong width counts as none.
    WORD narrow = 748;
    Set(u"PrinterDataSize", 3, &narrow, 2);
    EXPECT_FALSE(GetPrinterDataFromRegistry(printer, &size, nullptr));
}

TEST_F(PrinterData, DamagedStoreReadsAsFailure) {
    const std::vector<BYTE> data = Pattern(2500);
    const std::vector<BYTE> shortChunk(1000, 0x55), longChunk(1100, 0x66);
    for (int damage = 0; damage < 4; ++damage) {
        // Saving again writes all three chunks, 1024, 1024 and 452 bytes, so the damage of one
        // round does not reach the next.
        ASSERT_TRUE(SavePrinterDataToRegistry(printer, data.data(), 2500));
        switch (damage) {
        case 0: ASSERT_EQ(DeletePrinterDataW(printer, u"PrinterData_1"), ERROR_SUCCESS); break;
        case 1: Set(u"PrinterData_1", 3, shortChunk.data(), 1000); break;
        // The first chunk is longer than the 1024 bytes its place allows. Case 1 is the opposite,
        // a middle chunk 24 bytes short.
        case 2: Set(u"PrinterData", 3, longChunk.data(), 1100); break;
        case 3: ASSERT_EQ(DeletePrinterDataW(printer, u"PrinterData_2"), ERROR_SUCCESS); break;
        }
        DWORD size = 0;
        // Asking for the size looks only at the size value, so it still succeeds. The damage shows
        // once the chunks are read.
        EXPECT_TRUE(GetPrinterDataFromRegistry(printer, &size, nullptr)) << damage;
        std::vector<BYTE> back(size);
        EXPECT_FALSE(GetPrinterDataFromRegistry(printer, &size, back.data())) << damage;
    }
    // A buffer smaller than the stored size is refused before reading.
    ASSERT_TRUE(SavePrinterDataToRegistry(printer, data.data(), 2500));
    std::vector<BYTE> small(748);
    DWORD size = 0;
    EXPECT_FALSE(GetPrinterDataFromRegistryEx(printer, &size, small.data(), 748));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PrinterData, GenericValueReader) {
    const std::vector<BYTE> data = Pattern(376);
    Set(u"UserDefinedPaperMetrics", 3, data.data(), 376);
    DWORD size = 0;
    void *p = GetDataFromRegistry(printer, u"UserDefinedPaperMetrics", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 376u);
    EXPECT_EQ(std::memcmp(p, data.data(), 376), 0);
    // The reader returns a buffer that the caller owns and gives back through ModelFreeData. A
    // missing value gives null and a size of 0.
    ModelFreeData(p);
    size = 5;
    EXPECT_EQ(GetDataFromRegistry(printer, u"Nothing", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(MacroSettings, AccessorsAddressTheDevmodeArea) {
    _MCB *mcb = McbFor("wm");
    ASSERT_NE(mcb, nullptr);
    std::vector<BYTE> b = DefaultBlock(mcb);
    DM_AREA *d = Dm(b);
    // The accessors return addresses inside the caller's block, not copies, so writing through
    // them changes the settings themselves.
    EXPECT_EQ(ModelGetSzMacro(mcb, b.data()), d->szMacro);
    EXPECT_EQ(ModelGetMacroID(mcb, b.data()), &d->iMacroID);
    EXPECT_EQ(ModelGetMacroMode(mcb, b.data()), &d->iMacroMode);
    EXPECT_EQ(ModelGetMacroDest(mcb, b.data()), &d->iMacroDest);
    EXPECT_EQ(ModelGetMacroQuery(mcb, b.data()), &d->fMacroQuery);
}

}  // namespace
