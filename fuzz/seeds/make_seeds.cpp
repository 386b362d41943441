// Writes starting inputs for the fuzz targets, every one made by the
// package's own code: journals the driver records, DEVMODEs and settings
// blocks the model builds, the resources of the built modules, font
// databases the font manager saves, bodies the journal codec encodes, and
// DIBs and font resource files the GDI makes.
// fuzz/make-seeds runs this once per target and lets each fuzzer keep the
// inputs that reach something new.
//
//     ov910-fuzz-seeds KIND [DRIVER-FOLDER | MODULE...] FOLDER
//
// Inputs of the targets that take a mode byte start with the byte that
// sends them to the reader they were made for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fontdb.h"
#include "macrolist.h"
#include "jfquery.h"
#include "playback.h"
#include "wmlist.h"
#include "generated/jfdata.h"
#include "generated/jobcmds.h"
#include "internal.h"
#include "journal/codec/bitmap.h"
#include "journal/codec/path.h"
#include "mcb.h"
#include "model.h"
#include "model_env.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/ddi.h"
#include "plat/engine.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/printui.h"
#include "plat/userscript.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"
#include "userpaper.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The folder Put writes to. main sets it from the last argument before it calls a maker, and
// nothing changes it afterwards.
std::string g_out;
// The number of files written. main prints it and turns a run that wrote none into exit status 1,
// so a maker that only skips its inputs does not pass for success.
int g_written = 0;

// Writes one input as a file of its own. The stream truncates, so a name used twice in a run keeps
// only the later bytes while g_written counts both; the makers therefore number or name each input
// apart. A failed write ends the program with status 1 instead of going on with a gap.
void Put(const std::string &name, const Bytes &bytes) {
    std::ofstream f(g_out + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "cannot write %s/%s\n", g_out.c_str(), name.c_str());
        std::exit(1);
    }
    ++g_written;
}

// Puts the mode byte in front of a body, so that Mode(1, {A, B}) gives the bytes 1, A, B. The
// number has to be the one the receiving target uses for that reader.
Bytes Mode(uint8_t mode, const Bytes &body) {
    Bytes b{mode};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Reads a whole file in binary mode. A file that cannot be opened gives an empty result and no
// error, so a caller that must tell the difference looks at the size, as Journals does.
Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Overwrites four bytes in place, in the byte order of the host. The buffer must already reach at
// + 4, because nothing here makes it longer.
void Put32(Bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Takes the last part of a path with its extension kept: "out/R38eNU.DLL" gives "R38eNU.DLL". With
// the folders gone the result can go into an input's name without pointing below the output
// folder.
std::string Stem(const std::string &path) { return fs::path(path).filename().string(); }

// ---------------------------------------------------------------------------
// Module files and their resources.

struct Module {
    // A module's resource section with the entries found in it. The offsets of the entries count
    // from the start of res, so an entry is only good together with the Module it came from.
    std::string name;
    Bytes res;
    std::vector<plat::detail::ResEntry> entries;
    // Copies one resource out of the section. The range is used as the entry gives it, so the
    // entry must be one of this module's own.
    Bytes Data(const plat::detail::ResEntry &e) const {
        return Bytes(res.begin() + e.offset, res.begin() + e.offset + e.size);
    }
};

// Reads the arguments between the kind and the output folder, argv[2] to argv[argc - 2], as
// modules. For "res a.so b.so out" argc is 5 and the loop takes indices 2 and 3. A caller with
// another argument in front shifts argc and argv first, as main does for the escape kind.
std::vector<Module> ReadModules(int argc, char **argv) {
    std::vector<Module> modules;
    for (int i = 2; i < argc - 1; ++i) {
        Module m{Stem(argv[i]), {}, {}};
        plat::detail::ElfInfo info;
        // A file that cannot be read or that has no resources is passed over without a message, so
        // the run goes on with the modules that are left.
        if (plat::detail::ReadResourceFile(argv[i], info, m.res, m.entries) && !m.res.empty())
            modules.push_back(std::move(m));
    }
    return modules;
}

// A type may be a number or a name, and the id counts only when is_id says so; a resource whose
// type is a name therefore matches no number.
bool IsType(const plat::detail::ResEntry &e, WORD type) { return e.type.is_id && e.type.id == type; }

// The smallest ELF file the module reader takes: a header and a section
// table naming only the section names and the resources.
Bytes MinimalElf(const Bytes &res) {
    // Section names are given as offsets into this string: the leading NUL is the empty name at 0,
    // ".shstrtab" starts at 1 and, nine letters and a NUL later, ".tvrsrc" starts at 11. Changing
    // a name moves the offsets passed to section() below.
    const char names[] = "\0.shstrtab\0.tvrsrc";
    // The 64-byte ELF header comes first, then the names (19 bytes from 64, ending before 96),
    // then the resources, then the section table rounded up to 8 bytes. For 100 bytes of resources
    // the table would start at 196, which becomes 200.
    const size_t namesAt = 64, resAt = 96, tableAt = (resAt + res.size() + 7) & ~size_t(7);
    Bytes b(tableAt + 3 * 64, 0);
    // The ELF magic, then the class for 64-bit files, little-endian data and version 1. The put
    // helpers copy host integers, so they agree with this only on a little-endian host.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(b.data(), ident, sizeof ident);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    auto put64 = [&](size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
    put16(16, 3);   // a shared object
    put16(18, 62);  // x86-64
    Put32(b, 20, 1);
    // From here on the header describes the section table: where it starts, the header's own size,
    // the size of one entry, three entries, and entry 1 as the one with the section names. The
    // program header fields stay zero because there are no segments.
    put64(40, tableAt);
    put16(52, 64);
    put16(58, 64);
    put16(60, 3);
    put16(62, 1);
    std::memcpy(b.data() + namesAt, names, sizeof names);
    std::memcpy(b.data() + resAt, res.data(), res.size());
    // Fills one 64-byte entry of the section table: the name's offset at 0, the type at 4, the
    // file offset at 24 and the size at 32. Entry 0 is never filled, since ELF keeps the first
    // entry as an all-zero null section.
    auto section = [&](int i, uint32_t name, uint64_t at, uint64_t size) {
        const size_t h = tableAt + 64 * size_t(i);
        Put32(b, h, name);
        Put32(b, h + 4, i == 1 ? 3 : 1);  // string table, or bits
        put64(h + 24, at);
        put64(h + 32, size);
    };
    section(1, 1, namesAt, sizeof names);
    section(2, 11, resAt, res.size());
    return b;
}

// Gives the same resources to three readers: the bare section as mode 0, the section wrapped in a
// small ELF file as mode 1, and each version resource (type 16) alone as mode 2. The counter moves
// only for a match, so the version numbers of a module have no gaps.
void Resources(const std::vector<Module> &modules) {
    for (const Module &m : modules) {
        Put("res-" + m.name, Mode(0, m.res));
        Put("elf-" + m.name, Mode(1, MinimalElf(m.res)));
        int n = 0;
        for (const auto &e : m.entries)
            if (IsType(e, 16)) Put("ver-" + m.name + "-" + std::to_string(n++), Mode(2, m.Data(e)));
    }
}

// The dialog (mode 0) and menu (mode 1) templates of the modules.
void WindowTemplates(const std::vector<Module> &modules) {
    // Dialogs are type 5 and menus type 4. Both draw on one counter for the module, so a number
    // belongs to one template whatever its kind, and the kind shows only in the mode byte.
    for (const Module &m : modules) {
        int n = 0;
        for (const auto &e : m.entries)
            if (IsType(e, 5) || IsType(e, 4))
                Put("tmpl-" + m.name + "-" + std::to_string(n++), Mode(IsType(e, 5) ? 0 : 1, m.Data(e)));
    }
}

// ---------------------------------------------------------------------------
// Fonts: the device-font records and glyph-set tables of the font
// resource modules, soft-font records, and font databases (whose layout
// is the font container's).

constexpr WORD kGlyphSetType = 263, kDeviceFontType = 259;
// The first word of the eight-byte head put in front of a device-font record to make a soft-font
// file; the record's size follows it. Fonts and EscapeInputs both build that head and have to stay
// alike.
constexpr uint32_t kSoftFontMagic = 0xE1110235;

// Collects the resources of one type in the order of the modules and of the entries within them.
// The numbers in the file names follow this order, so giving the modules in another order renames
// the inputs.
std::vector<Bytes> OfType(const std::vector<Module> &modules, WORD type) {
    std::vector<Bytes> found;
    for (const Module &m : modules)
        for (const auto &e : m.entries)
            if (IsType(e, type)) found.push_back(m.Data(e));
    return found;
}

// A database of the fonts `descriptions` as the font manager saves it.
Bytes FontDatabase(const std::vector<Bytes> &descriptions, const char16_t *name) {
    // The destinations go round by i % 3, so a database of three or more fonts has all of them:
    // font 0 goes to disk, font 1 to flash, font 2 is temporary and font 3 goes to disk again.
    static const DWORD kDestinations[] = {fontdb::FDB_DEST_DISK, fontdb::FDB_DEST_FLASH,
                                          fontdb::FDB_DEST_TEMPORARY};
    std::vector<fontdb::FontRecord> records(descriptions.size());
    for (size_t i = 0; i < descriptions.size(); ++i) {
        fontdb::FontRecord &r = records[i];
        // Face names count from 1 while heights start at -12, so record 0 is "Seed font 1" at -12
        // and record 1 is "Seed font 2" at -13 and bold. No two records of a database are equal.
        const std::u16string face = u"Seed font " + plat::to_u16(std::to_string(i + 1));
        plat::wcopy(r.elf.elfLogFont.lfFaceName, LF_FACESIZE, face.c_str());
        plat::wcopy(r.elf.elfFullName, LF_FULLFACESIZE, face.c_str());
        r.elf.elfLogFont.lfHeight = -12 - static_cast<LONG>(i);
        r.elf.elfLogFont.lfWeight = i % 2 ? 700 : 400;
        r.destination = kDestinations[i % 3];
        r.cbDescription = static_cast<DWORD>(descriptions[i].size());
        // The buffer has one byte more than the description, which gives even an empty description
        // a buffer with room in it. cbDescription counts the description alone.
        r.description.reset(new BYTE[descriptions[i].size() + 1]);
        std::memcpy(r.description.get(), descriptions[i].data(), descriptions[i].size());
    }
    // The manager saves under a drive path of the state root, and the bytes are then read from the
    // host file behind that path. Going through the manager's own writer keeps the layout right
    // without a second copy of it here.
    if (!fontdb::SaveFontDatabase(name, records.data(), records.size())) {
        std::fprintf(stderr, "cannot save a font database (%u)\n", static_cast<unsigned>(GetLastError()));
        std::exit(1);
    }
    return ReadFile(plat::store::HostPath(name));
}

// One font, three fonts, and every font of the modules.
std::vector<Bytes> FontDatabases(const std::vector<Module> &modules) {
    // Tries databases of the first font, the first three and all fonts, and skips a count that is
    // zero or more than there are. Two fonts give databases of 1 and 2, no fonts give none of
    // these. Each one is saved over the last at the same path, which works because FontDatabase
    // returns the bytes before the next save.
    const std::vector<Bytes> fonts = OfType(modules, kDeviceFontType);
    std::vector<Bytes> dbs;
    for (size_t count : {size_t{1}, size_t{3}, fonts.size()})
        if (count && count <= fonts.size())
            dbs.push_back(FontDatabase(std::vector<Bytes>(fonts.begin(), fonts.begin() + count),
                                       u"C:\\seeds.Fdb"));
    // A database without records is added whatever the modules hold, so the result is never empty
    // and its last element is the empty database.
    dbs.push_back(FontDatabase({}, u"C:\\empty.Fdb"));
    return dbs;
}

// Writes each device-font record twice, bare and behind the soft-font head. Only the second Put
// moves the counter, so devfont-4 and softfont-4 hold the same record.
void Fonts(const std::vector<Module> &modules) {
    int n = 0;
    for (const Bytes &rec : OfType(modules, kDeviceFontType)) {
        Put("devfont-" + std::to_string(n), rec);
        // The head is eight bytes, the magic at 0 and the record's length at 4, and the record
        // follows directly.
        Bytes soft(8, 0);
        Put32(soft, 0, kSoftFontMagic);
        Put32(soft, 4, static_cast<uint32_t>(rec.size()));
        soft.insert(soft.end(), rec.begin(), rec.end());
        Put("softfont-" + std::to_string(n++), soft);
    }
    n = 0;
    for (const Bytes &table : OfType(modules, kGlyphSetType)) Put("glyphset-" + std::to_string(n++), table);
    n = 0;
    for (const Bytes &db : FontDatabases(modules)) Put("container-" + std::to_string(n++), db);
}

void FontDatabaseFiles(const std::vector<Module> &modules) {
    int n = 0;
    for (const Bytes &db : FontDatabases(modules)) Put("fdb-" + std::to_string(n++), db);
}

// Watermark list files as the watermark add-on writes them: its default
// watermarks, edited ones with commas, negative offsets and Danish letters
// in their texts, and the custom colours.
void WatermarkLists() {
    // The control block is zero but for the device name, which is all the watermark writers are
    // given here. The device is static and so outlives each use of the block.
    static const DEVICENAMEROW device{u"9xx PCL5e", nullptr};
    _MCB mcb{};
    mcb.lpDeviceName = &device;
    const std::string host = plat::store::WindowsFolder() + "/TVWATER.INI";
    // Takes a copy of the list file as it stands at the moment of the call. Called after every
    // write, it gives a series of files from one list as it is edited.
    auto keep = [&](const std::string &name) {
        std::string text;
        plat::store::ReadWholeFile(host, text, 1 << 20);
        Put(name, Bytes(text.begin(), text.end()));
    };
    const char16_t *texts[] = {u"FORTROLIGT", u"Kun, til, intern brug", u"Udkast æøå ÆØÅ", u""};
    // Items count from 1, the texts from 0. The bound of the loop is the number of texts and has
    // to change with it.
    for (LONG n = 1; n <= 4; ++n) {
        _WATERMARK r{};
        plat::wcopy(r.szText, std::size(r.szText), texts[n - 1]);
        plat::wcopy(r.szFace, std::size(r.szFace), n % 2 ? u"Arial" : u"Times New Roman");
        // The settings follow from n, so that each item differs from its neighbours: item 4 gets
        // size 80, weight 700, angle 3150, red 255 and the place (-600, 300). The red part runs
        // 63, 127, 191, 255 and so ends at the top of a byte.
        r.iSize = 20 * n;
        r.iWeight = n % 2 ? 400 : 700;
        r.fItalic = n % 2;
        r.iAngle = n % 2 ? 450 : 3150;
        r.iRed = 64 * n - 1;
        r.x = -150 * n;
        r.y = 75 * n;
        WriteWatermarkItem(n, &r, &mcb);
        keep("list-" + std::to_string(n));
    }
    // Sets the colours 0, 5, 10 and 15 and leaves the ones between alone. Index 5 gets 0x102030 *
    // 6, which is 0x60C120.
    for (int i = 0; i < 16; i += 5) WriteCustomColour(&mcb, static_cast<COLORREF>(0x102030 * (i + 1)), i);
    keep("list-colours");
}

// The overlay list as the overlay page stores it, and heads of overlay
// files as their creating jobs begin them.
void MacroLists() {
    using printerif::MacroItem;
    // An empty list, a list of one, and a list of three whose first numbers are out of order (1,
    // 3, 2), with a path outside the usual folder and an item whose last text is empty.
    const std::vector<MacroItem> lists[] = {
        {},
        {MacroItem{1, 0, u"C:\\PAGEOVER\\brev.ovl", u"\"Brev (600 dpi)\""}},
        {MacroItem{1, 1, u"C:\\PAGEOVER\\faktura.ovl", u"\"Faktura (300 dpi)\""},
         MacroItem{3, 0, u"C:\\PAGEOVER\\logo æøå.ovl", u"logo æøå.ovl"},
         MacroItem{2, 4, u"D:\\x.ovl", u""}},
    };
    // The counter is not set back between the two loops: the lists become list-0 to list-2 and the
    // heads go on as head-3 to head-5.
    int n = 0;
    for (const auto &list : lists) Put("list-" + std::to_string(n++), printerif::FormatMacroData(list));
    // The first head is complete, the second has no closing quote after its name, and the third
    // stops before the name begins, so a reader meets the end of its data at different points.
    const std::string heads[] = {"\x1b%0BCOM\"Brev (600 dpi)\"MC1", "\x1b%0BCOM\"uden slut", "\x1b%0BCO"};
    for (const std::string &h : heads) Put("head-" + std::to_string(n++), Bytes(h.begin(), h.end()));
}

// ---------------------------------------------------------------------------
// Settings: the model's default block with the settings of the kinds of
// job the driver knows.

struct Variant {
    // One kind of job: the name goes into the file names, and edit changes a copy of the model's
    // default block in place. An edit sets only what differs from the defaults.
    const char *name;
    std::function<void(DM_AREA &)> edit;
};

// Writes a text, its NUL included, as bytes into a field declared as an array of LONG. The field
// must have room for strlen + 1 bytes: "1430" takes five, which is more than one LONG.
void CopyString(LONG *field, const char *text) { std::memcpy(field, text, std::strlen(text) + 1); }

// The table is built on the first call and shared from then on. The default entry has to stay
// first, because UiCoreInputs and StoreInputs take Variants()[0] as the plain settings, and it has
// to keep its name, which Devmodes compares.
const std::vector<Variant> &Variants() {
    static const std::vector<Variant> v = {
        {"default", [](DM_AREA &) {}},
        {"landscape-copies", [](DM_AREA &a) {
             // Orientation is set only among the driver's settings, the copies also in the public
             // DEVMODE. Block runs ModelUICBtoDM after the edit, which brings the public fields in
             // line with the settings.
             a.iOrientation = 1;
             a.iCopies = 3;
             a.dm.dmCopies = 3;
             a.TavikCollation = 1;
         }},
        {"duplex-staple", [](DM_AREA &a) {
             a.iDuplex = 1;
             a.dm.dmDuplex = DMDUP_VERTICAL;
             a.iStaple = 2;
             a.iFold = 2;
         }},
        {"booklet", [](DM_AREA &a) {
             a.iJFOption = 2;
             a.iFold = 3;
         }},
        {"half-size", [](DM_AREA &a) {
             a.iJFOption = 4;
             a.iScaledPageFactor = 50;
         }},
        {"six-up", [](DM_AREA &a) { a.iMultiImage = 3; }},
        {"poster", [](DM_AREA &a) {
             a.iJFOption = 5;
             a.iScaleFactor = 200;
         }},
        {"other-paper", [](DM_AREA &a) {
             a.iJFOption = 3;
             a.iPaperSize = 1;
         }},
        {"covers-interleaves", [](DM_AREA &a) {
             a.fFrontCover = 1;
             a.iFrontPageType = 5;
             a.iFrontPageColor = 2;
             a.iMainBodyType = 3;
             a.iSeperators = 2;
             a.iSeperatorColor = 1;
         }},
        {"delayed-accounting", [](DM_AREA &a) {
             a.iTJobType = 2;
             // The time is kept as text and not as a number, hence the copy into the LONG array.
             CopyString(a.szDelayPrintHHMM, "1430");
             a.iAccounting = 1;
             a.RequestBannerSheet = 0;
             a.iPaperDest = 2;
         }},
        {"secure", [](DM_AREA &a) { a.iTJobType = 3; }},
        {"resolution-tray", [](DM_AREA &a) {
             a.iResolution = 0;
             a.iPaperSource = 1;
         }},
    };
    return v;
}

// The model of the built driver, with its add-ons.
struct DriverModel {
    // Declared before the control block, so the root is in place when the constructor's body asks
    // for the model. At the end the destructor's body frees the model's blocks first, and the root
    // goes after that.
    plat::testing::ScopedStateRoot root;
    // Belongs to the model library. The destructor releases it through FreeModelControlBlocks, so
    // the pointer must not be freed on its own or used after the DriverModel is gone.
    _MCB *mcb = nullptr;
    explicit DriverModel(const std::string &driverDir) {
        // The environment and the driver's directory have to be set before the control block is
        // asked for, since the model is loaded from there. The directory is handed over with a
        // slash at its end.
        ModelSetEnv(ModelUserEnv());
        std::u16string dir = plat::PlatformPath(driverDir + "/");
        ModelUserEnvSetDirectory(dir.c_str());
        mcb = GetModelDataControlBlock(nullptr, nullptr, nullptr);
        if (!mcb) {
            std::fprintf(stderr, "no model from %s (%u)\n", driverDir.c_str(), static_cast<unsigned>(GetLastError()));
            std::exit(1);
        }
    }
    ~DriverModel() { FreeModelControlBlocks(); }

    // The whole block of a variant, its DEVMODE fields made from its
    // settings as the driver does before handing it out.
    Bytes Block(const Variant &v) const {
        // Works on a copy of the default block, so one variant's edit does not show in the next.
        // The order counts: the edit changes the settings, then ModelUICBtoDM makes the public
        // fields from them; the other way round the DEVMODE would still describe the defaults.
        Bytes b(mcb->lpDefaultDevmode, mcb->lpDefaultDevmode + mcb->iCompleteDevmodeSize);
        v.edit(*reinterpret_cast<DM_AREA *>(b.data()));
        ModelUICBtoDM(mcb, b.data());
        return b;
    }
    // The DEVMODE is the front of the block, so cutting the block to iDevmodeSize leaves the
    // public and private parts, add-on data included.
    Bytes Devmode(const Variant &v) const {
        Bytes b = Block(v);
        b.resize(mcb->iDevmodeSize);
        return b;
    }
    // The same block in the layout of a driver without add-ons, which is
    // the layout the fuzz targets' own model has.
    Bytes BareBlock(const Variant &v) const {
        // Takes the add-ons' part out of the middle: the first DM_AREA_SIZE bytes are kept, and
        // what follows continues from iDevmodeSize. If those were 1000 and 1200 in a block of 3000
        // bytes, bytes 1000 to 1199 would go and 2800 would be left.
        Bytes full = Block(v);
        Bytes b(full.begin(), full.begin() + DM_AREA_SIZE);
        b.insert(b.end(), full.begin() + mcb->iDevmodeSize, full.end());
        // Brings the block to exactly the size the layout without add-ons has, cutting a longer
        // tail or filling a shorter one with zeros.
        b.resize(SETTINGS_BLOCK_SIZE);
        DM_AREA &a = *reinterpret_cast<DM_AREA *>(b.data());
        // The sizes and offsets copied from the full block still describe the layout with add-ons,
        // so each is written anew. dmSize and dmDriverExtra now add up to DM_AREA_SIZE, the
        // printer-sticky part starts right there, and the part at iOffsetSS starts PS_AREA_SIZE
        // bytes later.
        a.dm.dmDriverExtra = static_cast<WORD>(DM_AREA_SIZE - a.dm.dmSize);
        a.iPublicDevmodeSize = DM_AREA_SIZE;
        a.iPrivateDevmodeSize = SETTINGS_BLOCK_SIZE;
        a.iOffsetPS = DM_AREA_SIZE;
        a.iOffsetSS = DM_AREA_SIZE + PS_AREA_SIZE;
        return b;
    }
    // The first DM_AREA_SIZE bytes of the bare block, which is just what its rewritten dmSize and
    // dmDriverExtra announce.
    Bytes BareDevmode(const Variant &v) const {
        Bytes b = BareBlock(v);
        b.resize(DM_AREA_SIZE);
        return b;
    }
};

// DEVMODEs of other drivers and other times: public fields only, an old
// short layout with this driver's private part behind it, another
// driver's private part, and the shortest header.
std::vector<std::pair<std::string, Bytes>> OtherDevmodes(const Bytes &own) {
    std::vector<std::pair<std::string, Bytes>> out;
    // Fills a whole DEVMODEW and then copies only its first size bytes, with zeros behind if size
    // is larger. dmFields is not adapted to the cut, so a short DEVMODE may name fields that lie
    // past its own end.
    auto publicOnly = [](WORD size, WORD version, DWORD fields) {
        Bytes b(size, 0);
        DEVMODEW dm{};
        plat::wcopy(dm.dmDeviceName, CCHDEVICENAME, u"Tavik OV 910");
        dm.dmSpecVersion = version;
        dm.dmSize = size;
        dm.dmFields = fields;
        dm.dmOrientation = DMORIENT_LANDSCAPE;
        dm.dmPaperSize = DMPAPER_LEGAL;
        dm.dmCopies = 4;
        dm.dmScale = 75;
        dm.dmDuplex = DMDUP_HORIZONTAL;
        dm.dmCollate = DMCOLLATE_TRUE;
        plat::wcopy(dm.dmFormName, CCHFORMNAME, u"Legal");
        std::memcpy(b.data(), &dm, std::min<size_t>(size, sizeof dm));
        return b;
    };
    const DWORD all = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_SCALE | DM_DUPLEX | DM_COLLATE | DM_FORMNAME;
    out.push_back({"public", publicOnly(sizeof(DEVMODEW), DM_SPECVERSION, all)});
    out.push_back({"public-0x400", publicOnly(188, 0x400, all)});
    // At 156 bytes the structure ends inside the form name, which starts at byte 102; "Legal"
    // still fits in front of the cut.
    out.push_back({"public-0x320", publicOnly(156, 0x320, all)});
    // 84 bytes reach just past the paper's width. Scale, copies, duplex, collation and the form
    // name lie behind that, though dmFields names them.
    out.push_back({"public-84", publicOnly(84, 0x300, all)});
    // 72 bytes are the 64 of the device name and four WORDs, so the copy stops right before
    // dmFields and the fields argument does not reach the input.
    out.push_back({"header-only", publicOnly(72, 0x300, DM_ORIENTATION)});

    Bytes old = own;
    DEVMODEW &o = *reinterpret_cast<DEVMODEW *>(old.data());
    // Only the numbers in the header change; the bytes behind stay where they are. dmSize and
    // dmDriverExtra still add up to own.size(), but a reader now takes the private part to begin
    // at byte 100. DM_FORMNAME names a field that starts at 102, just past this dmSize.
    o.dmSpecVersion = 0x30A;
    o.dmSize = 100;
    o.dmDriverExtra = static_cast<WORD>(own.size() - 100);
    o.dmFields = DM_ORIENTATION | DM_FORMNAME;
    out.push_back({"old-100", old});

    Bytes foreign = publicOnly(sizeof(DEVMODEW), DM_SPECVERSION, all);
    DEVMODEW &f = *reinterpret_cast<DEVMODEW *>(foreign.data());
    plat::wcopy(f.dmDeviceName, CCHDEVICENAME, u"Another printer");
    f.dmDriverVersion = 0x0401;
    // The count here and the bound of the loop below have to agree, so that the private part ends
    // exactly where dmDriverExtra says.
    f.dmDriverExtra = 96;
    // A fixed pattern instead of random bytes, so each run gives the same input: 11, 48, 85 and so
    // on, wrapping at 256 (i = 7 gives 270, stored as 14).
    for (int i = 0; i < 96; ++i) foreign.push_back(static_cast<uint8_t>(i * 37 + 11));
    out.push_back({"foreign", foreign});
    return out;
}

// Sends every variant to the target's readers in the layout without add-ons: the DEVMODE under
// modes 0 and 2, the whole block under mode 1 and the private part alone under mode 4. The full
// layout and the foreign DEVMODEs do not depend on the variant, or need only one, and are written
// for the default alone.
void Devmodes(const DriverModel &model) {
    for (const Variant &v : Variants()) {
        const std::string name = v.name;
        const Bytes own = model.BareDevmode(v), full = model.Devmode(v);
        Put("own-" + name, Mode(0, own));
        Put("own-sized-" + name, Mode(2, own));
        Put("block-" + name, Mode(1, model.BareBlock(v)));
        // The private part laid over the target's own DEVMODE from its start.
        Bytes over{0, 0};
        // Leaves out the public DEVMODEW and keeps what follows it. With the mode byte in front,
        // the file starts 4, 0, 0.
        over.insert(over.end(), own.begin() + sizeof(DEVMODEW), own.end());
        Put("private-" + name, Mode(4, over));
        if (name == "default") {
            Put("addon-layout", Mode(0, full));
            for (const auto &[kind, dm] : OtherDevmodes(own)) {
                Put(kind, Mode(0, dm));
                Put(kind + "-sized", Mode(2, dm));
            }
        }
    }
}

// The model's dependency programs, each up to its end word.
std::vector<Bytes> Programs(const DriverModel &model) {
    // The list starts with the programs that have names of their own and goes on with those the
    // model's tables point to. An entry of a table may have none, so null pointers are let in here
    // and passed over in the loop below.
    std::vector<const int32_t *> programs = {DepForceJobFinish, DepScaleBorders, DepRightToLeft, DepHasHWCollator,
                                             DepHasHWDuplex,    DepPageOneOnly,  DepMacroDownLoadAsTemp};
    const MODELROOT *root = model.mcb->lpModelData;
    for (int i = 0; i < root->iNumPapers; ++i) {
        programs.push_back(root->lpPapers[i].lpDependency);
        programs.push_back(root->lpPapers[i].lpMediaReady);
    }
    for (int i = 0; i < root->iNumBins; ++i) programs.push_back(root->lpBins[i].lpDependency);
    for (int i = 0; i < root->iNumResolutions; ++i) programs.push_back(root->lpResolutions[i].lpDependency);
    programs.push_back(root->lpDevmodeDependencies);
    programs.push_back(root->lpPrinterMemDependency);

    std::vector<Bytes> out;
    // Many entries share a program or have equal ones. The bytes themselves are the key, so two
    // copies at different addresses count as one, and the first keeps its place in the order.
    std::map<Bytes, bool> seen;
    for (const int32_t *p : programs) {
        if (!p) continue;
        // Counts the words in front of the end word -10, looking at no more than 4096 of them.
        size_t n = 0;
        while (n < 4096 && p[n] != -10) ++n;
        // One word more than counted, so that the end word goes along: the program 5, 7, -10 gives
        // n = 2 and 12 bytes.
        Bytes b(reinterpret_cast<const uint8_t *>(p), reinterpret_cast<const uint8_t *>(p + n + 1));
        if (!seen[b]) {
            seen[b] = true;
            out.push_back(b);
        }
    }
    return out;
}

// Writes each settings block alone and then with a program behind it. The programs are dealt out
// in turn, one to a variant, and start again from the first when there are fewer programs than
// variants.
void ActionBlocks(const DriverModel &model) {
    const std::vector<Bytes> programs = Programs(model);
    size_t n = 0;
    for (const Variant &v : Variants()) {
        Bytes block = model.BareBlock(v);
        // Has to come before the program is added, because the same buffer is extended for the
        // second input.
        Put(std::string("block-") + v.name, block);
        // The bytes past the block are run as a program.
        block.insert(block.end(), programs[n % programs.size()].begin(), programs[n % programs.size()].end());
        ++n;
        Put(std::string("block-program-") + v.name, block);
    }
}

// These inputs have no mode byte: a program or a DEVMODE stands in its file just as it is. The
// DEVMODEs keep the layout with add-ons, except those of other drivers, which are made from the
// bare default one.
void UiCoreInputs(const DriverModel &model) {
    int n = 0;
    for (const Bytes &p : Programs(model)) Put("program-" + std::to_string(n++), p);
    for (const Variant &v : Variants()) Put(std::string("devmode-") + v.name, model.Devmode(v));
    for (const auto &[kind, dm] : OtherDevmodes(model.BareDevmode(Variants()[0]))) Put("devmode-" + kind, dm);
}

// ---------------------------------------------------------------------------
// Journals the driver records, one per kind of page layout, with bitmaps,
// paths, brushes, pens and escapes on their pages.

POINTFIX Fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// Draws the same set of calls on each page, with the page number worked into the grey picture, the
// width it is drawn at and one corner of the triangle, so that no two pages record the same bytes.
// Each object is deleted only after the last call that uses it.
void DrawPage(plat::PrinterDC &dc, int page) {
    // A grey bitmap through a colour table, and a one-bit one.
    plat::LockedBitmap grey(24, 16, BMF_8BPP);
    // A slope that wraps at 256: on page 2 the pixel at (23, 15) is 207 + 75 + 2 = 284, stored as
    // 28.
    for (LONG y = 0; y < grey.cy(); ++y)
        for (LONG x = 0; x < grey.cx(); ++x) grey.row(y)[x] = static_cast<BYTE>(x * 9 + y * 5 + page);
    XLATEOBJ *xlo = dc.CreateXlate(BMF_8BPP);
    // The target is 24 pixels wide on page 0, as the picture is, and 8 more for every page after
    // it.
    RECTL to{100, 200, 124 + 8 * page, 216};
    POINTL from{0, 0};
    dc.BitBlt(grey.so(), nullptr, nullptr, xlo, &to, &from, nullptr, nullptr, nullptr, ROP4_SRCCOPY);
    plat::DeleteXlate(xlo);
    plat::LockedBitmap mono(32, 8, BMF_1BPP);
    for (LONG y = 0; y < 8; ++y)
        for (LONG b = 0; b < 4; ++b) mono.row(y)[b] = static_cast<BYTE>(0x5A ^ (y * 17 + b));
    RECTL monoTo{300, 300, 332, 308};
    // Two rectangles that leave a gap and meet only near a corner. Of the target (300, 300) to
    // (332, 308) they let through x 300 to 315 in the upper four rows and x 320 to 331 in the
    // lower four.
    const RECTL parts[] = {{0, 0, 316, 304}, {320, 304, 400, 400}};
    CLIPOBJ *rects = plat::CreateClip(parts, 2);
    dc.BitBlt(mono.so(), nullptr, rects, nullptr, &monoTo, &from, nullptr, nullptr, nullptr, ROP4_SRCCOPY);
    EngDeleteClip(rects);

    // A triangle filled with a pattern under a clip, filled solid, and
    // stroked with a wide pen and a thin one.
    PATHOBJ *path = EngCreatePath();
    PATHOBJ_bMoveTo(path, Fx(100, 100));
    // Path points are in sixteenths of a pixel, which is why Fx multiplies by 16. The second point
    // is given raw to get a fraction: 3204 / 16 is 200.25 and 4804 / 16 is 300.25.
    POINTFIX line[] = {Fx(300, 100 + page * 10), {3204, 4804}};
    PATHOBJ_bPolyLineTo(path, line, 2);
    PATHOBJ_bCloseFigure(path);
    POINTFIX curve[] = {Fx(400, 400), Fx(450, 380), Fx(500, 420)};
    PATHOBJ_bMoveTo(path, Fx(350, 420));
    PATHOBJ_bPolyBezierTo(path, curve, 3);
    plat::LockedBitmap pattern(8, 8, BMF_1BPP);
    for (LONG y = 0; y < 8; ++y) pattern.row(y)[0] = static_cast<BYTE>(0x81 >> (y & 1));
    plat::BrushDesc pd;
    pd.style = plat::BrushDesc::Pattern;
    // The brush refers to the surface of the pattern bitmap, so the bitmap has to live as long as
    // the brush; it is a local of the whole function, and the brush is deleted before the end.
    pd.pattern = pattern.so()->hsurf;
    BRUSHOBJ *patternBrush = dc.CreateBrush(pd);
    BRUSHOBJ *solid = dc.CreateBrush(plat::BrushDesc{});
    const RECTL box{50, 50, 400, 400};
    CLIPOBJ *boxClip = plat::CreateClip(&box, 1);
    // 0x0D0D is the copy-pen mix for both the foreground and the background. The same path is
    // filled twice, once by winding under a clip and once by alternate without one.
    dc.FillPath(path, boxClip, patternBrush, nullptr, 0x0D0D, FP_WINDINGMODE);
    dc.FillPath(path, nullptr, solid, nullptr, 0x0D0D, FP_ALTERNATEMODE);
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;
    wide.iJoin = JOIN_MITER;
    wide.iEndCap = ENDCAP_BUTT;
    // The width is a union: a geometric pen reads the float member e, a cosmetic one the whole
    // number l, as the thin pen below does.
    wide.elWidth.e = 10.0f;
    wide.eMiterLimit = 10.5f;
    // Doubles both axes. Only the wide stroke is given the transform, the thin one is drawn
    // without.
    XFORMOBJ *twice = plat::CreateXform(XFORML{2, 0, 0, 2, 0, 0});
    dc.StrokePath(path, nullptr, twice, solid, nullptr, &wide, 0x0D0D);
    LINEATTRS thin{};
    thin.elWidth.l = 1;
    dc.StrokePath(path, nullptr, nullptr, solid, nullptr, &thin, 0x0D0D);
    plat::DeleteXform(twice);
    EngDeleteClip(boxClip);
    plat::DeleteBrush(patternBrush);
    plat::DeleteBrush(solid);
    EngDeletePath(path);
}

// Calls the driver's escape entry directly from its function table, past GDI. No output buffer is
// passed, so this only fits escapes whose answer is not needed.
ULONG Escape(plat::PrinterDC &dc, ULONG code, const void *in, ULONG cjIn) {
    auto escape = dc.ddi<PFN_DrvEscape>(INDEX_DrvEscape);
    return escape(dc.surface(), code, cjIn, const_cast<void *>(in), 0, nullptr);
}

// Prints one job through the driver and returns the file it left behind. A printer that cannot be
// opened or a document that does not start gives an empty result, which Journals takes as no
// journal.
Bytes RecordJournal(const DriverModel &model, const Variant &v, int pages) {
    // Has to stay alive while the DC is made, because the creation parameters point into it.
    Bytes dm = model.Devmode(v);
    auto dc = plat::PrinterDC::Create({.deviceName = u"Tavik OV 910",
                                       .devmode = reinterpret_cast<const DEVMODEW *>(dm.data())});
    if (!dc) return {};
    const std::u16string name = u"T9K1A.tmp";
    // The name is sent before StartDoc, so it is known when the document begins. The size counts
    // the characters alone: nine of them, 18 bytes, without a NUL.
    Escape(*dc, DRVESC_SET_JOURNAL_FILE, name.data(), static_cast<ULONG>(name.size() * 2));
    if (!dc->StartDoc(u"Seed journal")) return {};
    for (int i = 0; i < pages; ++i) {
        dc->StartPage();
        // Bytes for the printer as they are, before the page's drawing.
        const char pass[] = {2, 0, 0x1B, 'E'};
        // The data starts with its own length as a little-endian word: 2, for the escape character
        // and the letter E.
        Escape(*dc, PASSTHROUGH, pass, sizeof pass);
        DrawPage(*dc, i);
        dc->EndPage();
    }
    dc->EndDoc();
    // Read only after EndDoc, when the job's file is complete.
    return ReadFile(plat::spooler::LastJobFile());
}

// The printer is defined once, up front, because RecordJournal opens it by this name for every
// variant.
void Journals(const DriverModel &model, const std::string &driverDir) {
    if (!plat::spooler::DefinePrinter(ov910tools::Ov910Definition(u"Tavik OV 910", driverDir))) {
        std::fprintf(stderr, "cannot define the printer (%u)\n", static_cast<unsigned>(GetLastError()));
        std::exit(1);
    }
    for (const Variant &v : Variants()) {
        const Bytes journal = RecordJournal(model, v, 3);
        // Anything shorter than 24 bytes, an empty result included, counts as a failed recording.
        // The variant is reported and left out, and the others are still written.
        if (journal.size() < 24) {
            std::fprintf(stderr, "no journal for %s (%u)\n", v.name, static_cast<unsigned>(GetLastError()));
            continue;
        }
        Put(std::string("journal-") + v.name, journal);
    }
}

// User-defined papers: the store after each paper the model's own writer
// adds, as printer data and as the .upm file.
void UserPaperStores(const DriverModel &model, const std::string &driverDir) {
    // The definition's configuration file is cleared, so the printer is set up without one.
    plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(u"Tavik OV 910", driverDir);
    def.config_file.clear();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!plat::spooler::DefinePrinter(def) || !OpenPrinterW(def.name.c_str(), &printer, &all)) {
        std::fprintf(stderr, "cannot define the printer (%u)\n", static_cast<unsigned>(GetLastError()));
        std::exit(1);
    }
    const struct {
        const char16_t *name;
        LONG width, length, row;
    } papers[] = {{u"Kvittering", 960, 2400, -1}, {u"Plakat A2", 4961, 7016, 3}, {u"Kort æøå", 1181, 1772, 7}};
    int n = 0;
    for (const auto &p : papers) {
        // A paper the writer refuses is left out and takes no number, so the stores are numbered
        // by papers that were really added.
        if (!UPMAddPaper(model.mcb, printer, p.name, p.width, p.length, p.row)) continue;
        DWORD type = 0, needed = 0;
        // Asked first with no buffer, only to learn the size, and then again with one of that
        // size. The value holds the papers added so far, so store-2 has both the first and the
        // second.
        GetPrinterDataW(printer, UPM_VALUE_NAME, &type, nullptr, 0, &needed);
        Bytes value(needed);
        GetPrinterDataW(printer, UPM_VALUE_NAME, &type, value.data(), needed, &needed);
        Put("store-" + std::to_string(++n), value);
    }
    // Moves the paper store from the printer's data to a file for one more paper. The call further
    // down sets the override back again before the printer is closed.
    UPMOverrideStorageForTests(UPM_MODE_FILE, UPM_DEFAULT_MAX_PAPERS);
    WCHAR path[MAX_PATH];
    if (UPMAddPaper(model.mcb, printer, u"Fil", 2000, 2000, 4) &&
        BuildDataBaseFileName(path, MAX_PATH, UPM_DEFAULT_BASE_NAME)) {
        std::string file;
        plat::store::ReadWholeFile(plat::store::HostPath(path), file, 1 << 16);
        Put("file-1", Bytes(file.begin(), file.end()));
    }
    UPMOverrideStorageForTests(-1, 0);
    ClosePrinter(printer);
}

// ---------------------------------------------------------------------------
// GDI's readers: DIBs of every depth as GetDIBits hands them out, a
// metafile of the records the GDI plays, and font resource files.

// The DIB target's input: the count of 8-byte steps that, with the
// 39 bytes after it, hold the header and colour table; those bytes padded
// to the step; then the bits.
Bytes DibInput(const Bytes &info, const Bytes &bits) {
    // Rounds up to the number of 8-byte steps that cover info together with the fixed 39 bytes. A
    // bare header of 40 bytes gives 1 step, so 47 bytes; with 256 colours it is 1064 bytes and 129
    // steps. info needs at least 39 bytes, or the subtraction wraps, and at most 2079, since steps
    // goes into one byte.
    const size_t steps = (info.size() - 39 + 7) / 8;
    Bytes b{0, static_cast<uint8_t>(steps)};
    b.insert(b.end(), info.begin(), info.end());
    // The 2 stands for the mode byte and the step count already in front. The zeros added here
    // make the bits start exactly where the step count says.
    b.resize(2 + steps * 8 + 39, 0);
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

void GdiInputs() {
    HDC dc = CreateCompatibleDC(nullptr);
    // An odd width of 13 pixels, so that rows at most depths do not fill their last four bytes and
    // need padding.
    HBITMAP picture = CreateBitmap(13, 7, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) SetPixel(dc, x, y, RGB(x * 19, y * 36, (x ^ y) * 16));
    // GetDIBits wants a bitmap that is not selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    for (WORD bpp : {1, 4, 8, 16, 24, 32})
        for (LONG direction : {1, -1}) {
            // Room for the largest colour table, 256 entries, at every depth, because GetDIBits
            // writes the table behind the header.
            Bytes info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
            auto *h = reinterpret_cast<BITMAPINFOHEADER *>(info.data());
            h->biSize = sizeof(BITMAPINFOHEADER);
            h->biWidth = 13;
            // A negative height asks for the rows from the top down, a positive one from the
            // bottom up.
            h->biHeight = 7 * direction;
            h->biPlanes = 1;
            h->biBitCount = bpp;
            h->biCompression = BI_RGB;
            // Each row is rounded up to four bytes: 13 pixels of 24 bits are 312 bits, so 40
            // bytes, and of 1 bit they still take 4. Seven rows follow one another.
            Bytes bits(size_t((13 * bpp + 31) / 32 * 4) * 7);
            if (GetDIBits(dc, picture, 0, 7, bits.data(), reinterpret_cast<BITMAPINFO *>(info.data()),
                          DIB_RGB_COLORS) != 7)
                continue;
            // Cuts the table down to the colours the depth has: 2 at one bit (8 bytes), 16 at
            // four, 256 at eight and none above.
            info.resize(sizeof(BITMAPINFOHEADER) + (bpp <= 8 ? (size_t{1} << bpp) * 4 : 0));
            Put("dib-" + std::to_string(bpp) + (direction < 0 ? "-top-down" : ""), DibInput(info, bits));
        }
    DeleteObject(picture);
    DeleteDC(dc);

    // A picture of 100 by 100: a window, a brush and a pen made,
    // selected and deleted, and a rectangle, an ellipse and a line.
    std::vector<std::vector<WORD>> records = {
        {0x020B, 0, 0}, {0x020C, 100, 100}, {0x02FC, 0, 0x00FF, 0, 0}, {0x012D, 0},
        {0x02FA, 0, 2, 0, 0, 0}, {0x012D, 1}, {0x041B, 75, 75, 25, 25}, {0x0418, 90, 90, 10, 10},
        {0x0214, 0, 0}, {0x0213, 100, 100}, {0x01F0, 0}, {0x01F0, 1}};
    // The nine words of a metafile header: memory type, header size in words, version 3.0, a file
    // size left at zero, two objects, a largest record left at zero and no parameters. Two objects
    // match the one brush and one pen made below.
    std::vector<WORD> w = {1, 9, 0x0300, 0, 0, 2, 0, 0, 0};
    for (const auto &r : records) {
        // A record's size is in words and counts its own two size words as well as the function
        // number and the parameters: {0x020B, 0, 0} has a size of 5.
        const DWORD size = static_cast<DWORD>(r.size() + 2);
        w.push_back(static_cast<WORD>(size));
        w.push_back(static_cast<WORD>(size >> 16));
        w.insert(w.end(), r.begin(), r.end());
    }
    for (WORD v : {WORD{3}, WORD{0}, WORD{0}}) w.push_back(v);  // end of file
    Bytes metafile(w.size() * 2);
    std::memcpy(metafile.data(), w.data(), metafile.size());
    Put("metafile", Mode(1, metafile));

    const char ttf[] = "0";
    // The font resource names a font file, so one has to stand at that path first. A single byte
    // is enough for a file to be there.
    plat::store::WriteFileAtomic(plat::store::HostPath(u"C:\\Seed.ttf"), ttf, 1);
    // Makes a resource for each value of the hidden flag under a name of its own, because the call
    // does not write over an existing file. One that cannot be made is left out.
    for (DWORD hidden : {0u, 1u}) {
        const std::string fot = "C:\\Seed" + std::to_string(hidden) + ".fot";
        if (CreateScalableFontResourceA(hidden, fot.c_str(), "Seed.ttf", "C:"))
            Put("font-resource-" + std::to_string(hidden), Mode(2, ReadFile(plat::store::HostPathUtf8(fot))));
    }
}

// ---------------------------------------------------------------------------
// Journal codec bodies, as the recorder's encoders write them.

struct Sink {
    Bytes bytes;
};

// Appends each piece the stream hands over. Always reports success, so a flush runs to its end.
BOOL Collect(void *context, const BYTE *data, size_t size) {
    static_cast<Sink *>(context)->bytes.insert(static_cast<Sink *>(context)->bytes.end(), data, data + size);
    return TRUE;
}

// Empties a stream into one buffer. The stream itself is not freed here; the caller still does
// that with jfStreamFree.
Bytes Drain(JfMemStream &s) {
    Sink sink;
    jfStreamFlush(&s, Collect, &sink, TRUE);
    return sink.bytes;
}

// Hands out a path's batches one by one, as a path object's enumeration
// does.
struct Batches {
    // The batch to hand out next and how many are left. Using it up does not touch the array, so a
    // new Batches over the same array starts from the beginning.
    const PATHDATA *next;
    size_t left;
};

// The result says whether more batches follow, not whether one was given: with three batches the
// calls return TRUE, TRUE, FALSE, and the last still fills the batch. With none left the batch is
// not touched.
BOOL NextBatch(void *context, PATHDATA *batch) {
    auto *b = static_cast<Batches *>(context);
    if (!b->left) return FALSE;
    *batch = *b->next++;
    return --b->left != 0;
}

void CodecBodies() {
    const JfAllocator *const alloc = nullptr;  // the C heap
    // First buffer of every stream in this function, one after another. A new stream may take it
    // only when the one before has been drained.
    BYTE scratch[256];
    // Bitmaps of every depth, and run-length data copied as it is.
    int n = 0;
    for (ULONG bpp : {1u, 4u, 8u, 16u, 24u, 32u}) {
        // 37 pixels do not fill whole bytes at one or four bits, so rows have padding: at 1 bit a
        // row takes 8 bytes, at 24 bits 112.
        const ULONG width = 37, height = 9;
        const LONG delta = static_cast<LONG>((width * bpp + 31) / 32 * 4);
        Bytes pixels(size_t(delta) * height);
        // Runs of three equal bytes, with every fifth byte inverted: byte 5 would be 7 and becomes
        // 0xF8. The data so has both repeats and breaks in them.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 3) * 7 ^ (i % 5 ? 0 : 0xFF));
        JfBitmapSource src{pixels.data(), delta, width, height, bpp, n % 2 == 0, FALSE, JF_BITMAP_TILED, nullptr, 0};
        JfMemStream s;
        jfStreamInit(&s, scratch, sizeof scratch, alloc);
        JfSizeList sizes;
        jfSizeListInit(&sizes, alloc);
        // A bitmap the encoder refuses leaves no input; the stream and the size list are freed
        // either way.
        if (jfEncodeBitmap(&s, nullptr, nullptr, &sizes, bpp <= 8 ? 1 : 0, src, nullptr))
            Put("bitmap-" + std::to_string(bpp), Mode(0, Drain(s)));
        jfStreamFree(&s);
        jfSizeListFree(&sizes);
        ++n;
    }
    // Standard run-length data for the 7 by 2 picture named below: runs of 4 and 3 fill the first
    // row, 0 0 ends it, a run of 2 begins the second and 0 1 ends the bitmap. The same bytes hold
    // for eight and four bits, since a run counts pixels in both.
    const BYTE rle[] = {4, 0x11, 3, 0x22, 0, 0, 2, 0x33, 0, 1};
    for (USHORT kind : {JF_BITMAP_RLE8, JF_BITMAP_RLE4}) {
        JfBitmapSource src{nullptr, 0, 7, 2, kind == JF_BITMAP_RLE8 ? 8u : 4u, FALSE, FALSE, kind, rle, sizeof rle};
        JfMemStream s;
        jfStreamInit(&s, scratch, sizeof scratch, alloc);
        JfSizeList sizes;
        jfSizeListInit(&sizes, alloc);
        if (jfEncodeBitmap(&s, nullptr, nullptr, &sizes, 1, src, nullptr))
            Put("bitmap-rle" + std::to_string(kind), Mode(0, Drain(s)));
        jfStreamFree(&s);
        jfSizeListFree(&sizes);
    }

    // Paths: lines and curves in several figures, closed and open.
    POINTFIX fig1[] = {Fx(10, 10), Fx(200, 10), Fx(200, 150), {3204, 4804}};
    // A negative x and a y far beyond 16 bits (70000 * 16 is 1120000), then three more points that
    // make one Bezier curve from the first.
    POINTFIX fig2[] = {Fx(-40, 70000), Fx(50, 60), Fx(60, 80), Fx(90, 20)};
    // The second batch has no points and only closes the figure the first began, so the close
    // comes in a batch of its own.
    PATHDATA batches[] = {{PD_BEGINSUBPATH, 4, fig1}, {PD_ENDSUBPATH | PD_CLOSEFIGURE, 0, nullptr},
                          {PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH, 4, fig2}};
    // With one batch the path ends in the middle of its figure, without an end or a close; with
    // three it has the closed figure and the curve.
    for (size_t count : {size_t{1}, size_t{3}}) {
        JfMemStream s;
        jfStreamInit(&s, scratch, sizeof scratch, alloc);
        if (jfEncodePathBatches(&s, batches, count)) {
            // Drained before the clip stream below takes over the same scratch buffer.
            const Bytes path = Drain(s);
            // The target reads the entries behind the length word.
            Put("path-" + std::to_string(count), Mode(1, Bytes(path.begin() + 4, path.end())));
            // The same as the clip of a blit.
            JfMemStream c;
            jfStreamInit(&c, scratch, sizeof scratch, alloc);
            // Enumeration uses the batches up, so the clip gets its own cursor set to the first
            // one.
            Batches left{batches, count};
            if (jfEncodeClipPath(&c, NextBatch, &left)) Put("clip-path-" + std::to_string(count), Mode(2, Drain(c)));
            jfStreamFree(&c);
        }
        jfStreamFree(&s);
    }
    const RECTL rects[] = {{0, 0, 100, 50}, {200, 60, 300, 90}, {-5, -5, 5, 5}};
    {
        JfMemStream s;
        jfStreamInit(&s, scratch, sizeof scratch, alloc);
        jfEncodeClipNone(&s);
        Put("clip-none", Mode(2, Drain(s)));
        jfStreamFree(&s);
        // The stream is started anew after each free, so every clip is a body of its own and does
        // not follow the one before.
        jfStreamInit(&s, scratch, sizeof scratch, alloc);
        jfEncodeClipRect(&s, rects[0]);
        Put("clip-rect", Mode(2, Drain(s)));
        jfStreamFree(&s);
        jfStreamInit(&s, scratch, sizeof scratch, alloc);
        jfEncodeClipRects(&s, rects, 3);
        Put("clip-rects", Mode(2, Drain(s)));
        jfStreamFree(&s);
    }

    // Colour-table records followed by a bitmap size list.
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, alloc);
    const ULONG colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    JfColourTable table;
    jfColourTableFromColours(colours, 5, &table);
    // The tables get ids 24 and 300, the second too large for one byte. It holds the masks of a
    // 5-6-5 bitmap instead of colours.
    jfEncodePalette(&s, 24, table);
    if (jfBitfieldTable(16, 0xF800, 0x07E0, 0x001F, &table)) jfEncodePalette(&s, 300, table);
    JfSizeList sizes;
    jfSizeListInit(&sizes, alloc);
    for (ULONG size : {20u, 4096u, 7u}) jfSizeListAppend(&sizes, size);
    // The size list has to come last: the target takes colour-table records for as long as they
    // are accepted and reads what remains as the list.
    jfSizeListEncode(&sizes, &s);
    Put("palettes-sizes", Mode(3, Drain(s)));
    jfSizeListFree(&sizes);
    jfStreamFree(&s);
}

// ---------------------------------------------------------------------------
// TrueType files for the download's reader: small fonts of the package's
// own making with simple, empty and composite glyphs (a nested one and one
// that names itself), in forms the reader takes different roads for:
// short and long glyph locations, cmaps of format 4 and 2, a symbol cmap, a
// PCLT table, and a collection of two faces.

struct Sfnt {
    // Tag and bytes of each table in the order they were added, which is also the order of the
    // directory and of the data in the file. Tags are four characters, so shorter ones need a
    // space, as in "cvt ".
    std::vector<std::pair<std::string, Bytes>> tables;
    void Add(const char *tag, Bytes b) { tables.emplace_back(tag, std::move(b)); }
};

// TrueType numbers are big-endian. Only the low 16 bits are written, so larger or wrapped values
// lose their upper part here.
void Be16(Bytes &b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes &b, uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}

// Builds the names and their records side by side: the records go to b, the characters to strings,
// which is put behind at the end. Id 1 is the family and id 4 the full name.
Bytes NameTable(const std::u16string &family) {
    const std::u16string full = family + u" Regular";
    Bytes b;
    Be16(b, 0);
    Be16(b, 2);
    // Where the strings start: 6 bytes of header and two records of 12, so 30. A third record
    // would have to change this and the count before it.
    Be16(b, 6 + 24);
    Bytes strings;
    auto record = [&](unsigned id, const std::u16string &s) {
        Be16(b, 3);
        Be16(b, 1);
        Be16(b, 0x409);
        Be16(b, id);
        Be16(b, static_cast<unsigned>(2 * s.size()));
        // The offset is the length of the strings so far and must be taken before this one is
        // added. For "Seed Sans" the family is 18 bytes at 0, and the full name starts at 18.
        Be16(b, static_cast<unsigned>(strings.size()));
        for (char16_t c : s) Be16(strings, c);
    };
    record(1, family);
    record(4, full);
    b.insert(b.end(), strings.begin(), strings.end());
    return b;
}

// A format 4 subtable mapping `first`..`last` to glyphs 2, 3, 4, 2, ...
// (by delta), and the space to glyph 1.
Bytes Format4(unsigned first, unsigned last) {
    // Three segments: the space, the range asked for, and the closing one at 0xFFFF that the
    // format requires. A code gets its glyph by adding the segment's delta modulo 65536, so in the
    // range it is code - first + 2, which gives 2, 3 and 4 for the letters A, B and C when first
    // is 0x41.
    Bytes b;
    const unsigned segs = 3;
    Be16(b, 4);
    // 16 bytes of fixed fields and four words for each segment: 40 bytes with three.
    Be16(b, 16 + 8 * segs);
    Be16(b, 0);
    Be16(b, 2 * segs);
    // The three numbers for a binary search over the segments: twice the largest power of two not
    // above 3, its logarithm, and what is left of 6, so 4, 1 and 2.
    Be16(b, 4);
    Be16(b, 1);
    Be16(b, 2);
    for (unsigned e : {0x20u, last, 0xFFFFu}) Be16(b, e);
    Be16(b, 0);
    for (unsigned st : {0x20u, first, 0xFFFFu}) Be16(b, st);
    for (unsigned d : {(1u - 0x20u) & 0xFFFF, (2u - first) & 0xFFFF, 1u}) Be16(b, d);
    // A range offset of zero means that the delta alone gives the glyph, so no glyph array
    // follows.
    for (int i = 0; i < 3; ++i) Be16(b, 0);
    return b;
}

// Builds a cmap subtable for mixed one-byte and two-byte codes. Its length is the sum of 6 bytes
// of header, 256 keys, two sub-headers of 8 bytes and an array of 96 glyph numbers, 726 in all.
Bytes Format2() {
    Bytes b;
    Be16(b, 2);
    Be16(b, 6 + 512 + 16 + 2 * 96);
    Be16(b, 0);
    // A key is the number of a sub-header times 8, so 0x81 leads to the second one and all other
    // bytes to the first, the one for single-byte characters.
    for (int k = 0; k < 256; ++k) Be16(b, k == 0x81 ? 8 : 0);
    // Sub-header 0: one-byte characters 0x20..0x7F; 1: 0x81xx.
    for (unsigned v : {0x20u, 96u, 0u, 2u + 8u}) Be16(b, v);
    for (unsigned v : {0x40u, 16u, 0u, 2u + 192u}) Be16(b, v);
    for (int i = 0; i < 96; ++i) Be16(b, 2 + i % 3);
    return b;
}

// Assembles a whole font in memory. cmapKind chooses a Unicode map (0), a symbol map (1) or one of
// format 2 (2); longLoca chooses the width of the glyph locations, and the flag for it in head has
// to follow; pclt adds one more table.
Bytes SeedFont(const std::u16string &family, bool longLoca, int cmapKind, bool pclt) {
    // Glyphs: 0 a triangle, 1 empty, 2 a square, 3 = 2 + 0 (word
    // arguments, a scale), 4 = 3 + itself (nested and circular).
    std::vector<Bytes> glyphs(5);
    // Writes a glyph of one contour: a contour count of 1, a bounding box of zeros, the index of
    // the last point, no instructions, a flag for each point, then all x and all y steps. Flag 1
    // means on the curve with both steps as full words.
    auto simple = [](std::initializer_list<std::pair<int, int>> pts) {
        Bytes g;
        Be16(g, 1);
        for (int i = 0; i < 4; ++i) Be16(g, 0);
        Be16(g, static_cast<unsigned>(pts.size() - 1));
        Be16(g, 0);
        for (size_t i = 0; i < pts.size(); ++i) g.push_back(1);
        int px = 0, py = 0;
        // Coordinates are stored as the difference from the point before, negative ones as 16-bit
        // complements. The triangle's x values 100, 500, 300 become 100, 400 and 0xFF38.
        for (auto &p : pts) Be16(g, static_cast<unsigned>((p.first - px) & 0xFFFF)), px = p.first;
        for (auto &p : pts) Be16(g, static_cast<unsigned>((p.second - py) & 0xFFFF)), py = p.second;
        return g;
    };
    glyphs[0] = simple({{100, 0}, {500, 0}, {300, 700}});
    glyphs[2] = simple({{100, 0}, {900, 0}, {900, 800}, {100, 800}});
    Bytes c3;
    // A contour count of -1 marks a composite glyph.
    Be16(c3, 0xFFFF);
    for (int i = 0; i < 4; ++i) Be16(c3, 0);
    // Word arguments, a scale, and more components to come. The scale 0x2000 written below is one
    // half, as 0x4000 stands for 1.
    Be16(c3, 0x0001 | 0x0008 | 0x0020);
    Be16(c3, 2);
    Be32(c3, 0);
    Be16(c3, 0x2000);
    // The last component: no flags, so its two offsets are single bytes, 10 and 20, and nothing
    // follows it.
    Be16(c3, 0x0000);
    Be16(c3, 0);
    c3.push_back(10);
    c3.push_back(20);
    glyphs[3] = c3;
    Bytes c4;
    Be16(c4, 0xFFFF);
    for (int i = 0; i < 4; ++i) Be16(c4, 0);
    // The first component is glyph 3, itself a composite; the second, without the flag for more,
    // is glyph 4, the glyph being described.
    Be16(c4, 0x0020);
    Be16(c4, 3);
    Be16(c4, 0);
    Be16(c4, 0);
    Be16(c4, 4);
    Be16(c4, 0);
    glyphs[4] = c4;

    // Lays the glyphs end to end and notes where each starts. The results are 0, 30, 30, 64, 90
    // and an end at 112, so glyph 1 has the same start as glyph 2 and thereby no outline.
    Bytes glyf, loca;
    for (const Bytes &g : glyphs) {
        if (longLoca) Be32(loca, static_cast<uint32_t>(glyf.size()));
        else Be16(loca, static_cast<unsigned>(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
        // Short locations store half the offset, so each glyph has to start on an even byte: the
        // triangle's 29 bytes become 30, and its successor's entry is 15.
        if (glyf.size() % 2) glyf.push_back(0);
    }
    // One entry more than there are glyphs, since a glyph's length is the distance to the next
    // start.
    if (longLoca) Be32(loca, static_cast<uint32_t>(glyf.size()));
    else Be16(loca, static_cast<unsigned>(glyf.size() / 2));

    Sfnt f;
    Bytes head(54, 0);
    head[1] = 1;
    head[18] = 0x04;  // 1024 units an em
    // The font's bounding box, (0, 0) to (1000, 800), each number split into two big-endian bytes.
    for (auto [at, v] : {std::pair{36, 0}, {38, 0u}, {40, 1000u}, {42, 800u}}) head[at] = static_cast<uint8_t>(v >> 8), head[at + 1] = static_cast<uint8_t>(v);
    // The low byte of the field that says how loca is to be read; it must agree with how the loop
    // above wrote it.
    head[51] = longLoca ? 1 : 0;
    f.Add("head", head);
    Bytes hhea(36, 0);
    hhea[1] = 1;
    // The number of advance widths, one for each of the five glyphs, so hmtx below has five full
    // pairs.
    hhea[35] = 5;
    f.Add("hhea", hhea);
    Bytes maxp;
    // Version 0.5 of maxp, the short form that ends after the glyph count.
    Be32(maxp, 0x00005000);
    Be16(maxp, 5);
    f.Add("maxp", maxp);
    Bytes hmtx;
    for (int i = 0; i < 5; ++i) Be16(hmtx, 600 + 100 * i), Be16(hmtx, 50);
    f.Add("hmtx", hmtx);
    f.Add("loca", loca);
    f.Add("glyf", glyf);
    Bytes cmap;
    Be16(cmap, 0);
    Be16(cmap, 1);
    Be16(cmap, 3);
    // Under platform 3, encoding 0 is symbol, 1 Unicode and 2 Shift-JIS. It has to suit the
    // subtable chosen two steps below.
    Be16(cmap, cmapKind == 1 ? 0 : cmapKind == 2 ? 2 : 1);
    Be32(cmap, 12);
    // The symbol map covers 0xF041 to 0xF07A, the letters moved to the private range where symbol
    // fonts keep their characters.
    const Bytes sub = cmapKind == 2 ? Format2() : cmapKind == 1 ? Format4(0xF041, 0xF07A) : Format4(0x41, 0x7A);
    cmap.insert(cmap.end(), sub.begin(), sub.end());
    f.Add("cmap", cmap);
    f.Add("name", NameTable(family));
    Bytes os2(78, 0);
    os2[3] = 0x01, os2[5] = 0x90;  // xAvgCharWidth 1, weight 400
    f.Add("OS/2", os2);
    f.Add("cvt ", Bytes{0, 10, 0, 20});
    f.Add("fpgm", Bytes{0xB0, 0x00});
    f.Add("prep", Bytes{0xB0, 0x01});
    if (pclt) {
        Bytes t(54, 0);
        t[1] = 1;
        t[13] = 200;
        f.Add("PCLT", t);
    }
    return [&] {
        // The offset table, the directory and the tables, each on 4 bytes.
        Bytes out;
        Be32(out, 0x00010000);
        Be16(out, static_cast<unsigned>(f.tables.size()));
        // Search numbers of the table directory: 8 is the largest power of two not above the table
        // count, so 8 * 16 and its logarithm 3. This holds for 8 to 15 tables; the fonts here have
        // 12 or 13.
        Be16(out, 128);
        Be16(out, 3);
        Be16(out, static_cast<unsigned>(16 * f.tables.size() - 128));
        // Table offsets count from the start of the file, so the first lies behind the 12-byte
        // header and the directory: at 204 with 12 tables.
        size_t at = 12 + 16 * f.tables.size();
        Bytes data;
        for (auto &[tag, bytes] : f.tables) {
            out.insert(out.end(), tag.begin(), tag.end());
            Be32(out, 0);
            Be32(out, static_cast<uint32_t>(at + data.size()));
            // The length is the table's true one. The zeros that bring the next table to a
            // multiple of four are not counted.
            Be32(out, static_cast<uint32_t>(bytes.size()));
            data.insert(data.end(), bytes.begin(), bytes.end());
            while (data.size() % 4) data.push_back(0);
        }
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }();
}

// Two fonts in one collection: each member's offsets moved behind the
// collection's header.
Bytes Collection(const Bytes &a, const Bytes &b) {
    Bytes out;
    Be32(out, 0x74746366);  // "ttcf"
    Be32(out, 0x00010000);
    Be32(out, 2);
    // The first font starts behind the collection's 20 bytes, a 12-byte head and two offsets, and
    // the second right after it. A font from SeedFont is a multiple of four long, so the second
    // stays aligned.
    const uint32_t first = 20, second = first + static_cast<uint32_t>(a.size());
    Be32(out, first);
    Be32(out, second);
    for (auto [font, base] : {std::pair{&a, first}, std::pair{&b, second}}) {
        Bytes f = *font;
        // The table count of a font stands big-endian in its bytes 4 and 5.
        const unsigned n = (f[4] << 8) | f[5];
        for (unsigned i = 0; i < n; ++i) {
            // The offset is the third field of a 16-byte directory entry, behind the tag and the
            // checksum. In a collection it counts from the start of the whole file, so the font's
            // own start is added.
            uint8_t *e = f.data() + 12 + 16 * i + 8;
            const uint32_t v = ((uint32_t{e[0]} << 24) | (e[1] << 16) | (e[2] << 8) | e[3]) + base;
            e[0] = static_cast<uint8_t>(v >> 24), e[1] = static_cast<uint8_t>(v >> 16), e[2] = static_cast<uint8_t>(v >> 8),
            e[3] = static_cast<uint8_t>(v);
        }
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The target prints each font as its last byte says (bit 0 raster, bits
// 1-2 the TrueType option, bit 3 journaled): a byte after the tables
// changes nothing in the font.
void TrueTypeFonts() {
    // Writes a font once for each way of printing: 0 has nothing set, 3 is raster with option 1, 5
    // raster with option 2, 8 only journaled, and 14 journaled with option 3.
    auto put = [](const std::string &name, const Bytes &font) {
        for (uint8_t choice : {0, 3, 5, 8, 14}) {
            Bytes b = font;
            b.push_back(choice);
            Put(name + "-" + std::to_string(choice), b);
        }
    };
    put("font-short", SeedFont(u"Seed Sans", false, 0, false));
    put("font-long-pclt", SeedFont(u"Seed Sans", true, 0, true));
    put("font-symbol", SeedFont(u"Seed Sans", false, 1, false));
    put("font-format2", SeedFont(u"Seed Sans", false, 2, false));
    put("collection", Collection(SeedFont(u"Other", false, 0, false), SeedFont(u"Seed Sans Bold", true, 0, true)));
}

// ---------------------------------------------------------------------------
// Escapes as an application sends them through GDI: the records the
// driver's own escapes carry (a DEVMODE of the model, text outlines, page
// counters, page marks and job-finishing queries as the player asks them,
// soft-font files and font databases as the font manager saves them, the
// resident TrueType faces, the font escapes), in the fuzz target's framing:
// a flag byte, then per escape an index into its codes (or 0xFF and the
// code), the input's and the output's sizes and the input.

struct EscapeSeq {
    Bytes b;
    // The flag byte always comes first, so a sequence has it even before any escape is added.
    explicit EscapeSeq(uint8_t flags) : b{flags} {}
    // Always uses the long form, 0xFF and the code, and so does not depend on the order of the
    // target's code table. Sizes are little-endian words of which the target keeps 14 bits, so an
    // input must stay within 16383 bytes or the escapes after it are read from the wrong place.
    // The target also stops after 64 escapes.
    void Add(uint32_t code, const Bytes &in, uint16_t out) {
        b.push_back(0xFF);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(code >> (8 * i)));
        const uint16_t n = static_cast<uint16_t>(in.size());
        b.push_back(static_cast<uint8_t>(n));
        b.push_back(static_cast<uint8_t>(n >> 8));
        b.push_back(static_cast<uint8_t>(out));
        b.push_back(static_cast<uint8_t>(out >> 8));
        b.insert(b.end(), in.begin(), in.end());
    }
    template <class T>
    void AddRecord(uint32_t code, const T &rec, uint16_t out = 0) {
        // The record goes in as it lies in memory, so T has to be a plain structure without
        // pointers of its own.
        Add(code, Bytes(reinterpret_cast<const uint8_t *>(&rec), reinterpret_cast<const uint8_t *>(&rec) + sizeof rec),
            out);
    }
};

// The text with its closing NUL, then zeros up to the given size; a longer text is not cut. "A4"
// becomes 41 00 34 00 00 00.
Bytes Utf16(const std::u16string &s, size_t bytes = 0) {
    Bytes b(reinterpret_cast<const uint8_t *>(s.data()), reinterpret_cast<const uint8_t *>(s.data() + s.size()));
    b.push_back(0), b.push_back(0);
    if (bytes > b.size()) b.resize(bytes, 0);
    return b;
}

Bytes U32Bytes(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void EscapeInputs(const DriverModel &model, const std::vector<Module> &fonts) {
    // Every flag combination the target knows, with the common escapes.
    for (uint8_t flags : {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x0E, 0x0F, 0x16}) {
        // The flags are, from bit 0 up, journaled, document, page, TrueType font and no font: 0x07
        // is a journaled job with its page begun, and 0x16 a direct one with a page and no font
        // chosen.
        EscapeSeq e(flags);
        e.Add(QUERYESCSUPPORT, U32Bytes(DRVESC_JOB_FINISHING), 0);
        e.Add(QUERYESCSUPPORT, U32Bytes(PASSTHROUGH), 0);
        e.Add(GETTECHNOLOGY, {}, DRVESC_TECHNOLOGY_BYTES);
        e.Add(DRVESC_GET_DEVMODE_SIZE, {}, 0);
        e.Add(DRVESC_GET_PAGE_NUMBER, {}, 0);
        // As with every pass-through, the first word counts the bytes behind it, here 4.
        const Bytes pass = {4, 0, 0x1B, 'E', '\r', '\n'};
        e.Add(PASSTHROUGH, pass, 0);
        e.Add(SETCOPYCOUNT, U32Bytes(3), 4);
        Put("escapes-" + std::to_string(flags), e.b);
    }
    // A DEVMODE of each kind of job set by escape, then read back.
    for (const Variant &v : Variants()) {
        // Journaled and with a document begun, so the new DEVMODE arrives in the middle of a job.
        // It is read back at the size of the complete block, more than the DEVMODE alone needs.
        EscapeSeq e(0x03);
        e.Add(DRVESC_SET_DEVMODE, model.Devmode(v), 0);
        e.Add(DRVESC_GET_DEVMODE, {}, static_cast<uint16_t>(model.mcb->iCompleteDevmodeSize));
        Put(std::string("set-devmode-") + v.name, e.b);
    }
    {
        EscapeSeq e(0x07);
        e.AddRecord(DRVESC_SET_TEXT_OUTLINE, DRVESC_TEXT_OUTLINE{1, 7, 13});
        e.AddRecord(DRVESC_SET_TEXT_OUTLINE, DRVESC_TEXT_OUTLINE{0, 0, 0});
        e.AddRecord(DRVESC_SET_TOTAL_PHYSICAL_PAGES, uint32_t{12});
        e.AddRecord(DRVESC_SET_TOTAL_JOB_PAGES, uint32_t{24});
        e.AddRecord(DRVESC_SET_REPEAT_AND_PAGE, DRVESC_REPEAT_AND_PAGE{2, 5});
        e.AddRecord(DRVESC_SET_COPY_OR_BLANK, DRVESC_COPY_OR_BLANK{DRVESC_KIND_COPY_NUMBER, 2});
        e.AddRecord(DRVESC_SET_COPY_OR_BLANK, DRVESC_COPY_OR_BLANK{DRVESC_KIND_BLANK_PAGE, 1});
        e.AddRecord(DRVESC_INSTRUCTION_PAGE, uint32_t{1});
        e.Add(DRVESC_QUERY_BANDING, {}, 4);
        e.Add(DRVESC_FLUSH, {}, 0);
        // Cancelling comes last, so the counters and records before it still meet a job that is
        // under way.
        e.Add(DRVESC_CANCEL_JOB, {}, 0);
        Put("counters", e.b);
    }
    // The journaled job's names, and the recorder's own escapes.
    for (uint8_t flags : {0x01, 0x03, 0x07}) {
        // The same names are sent before a document, within one, and with a page begun.
        EscapeSeq e(flags);
        // Filled up with zeros to the full size of the field. The target rewrites the name before
        // it sends it, folder first and then each dot: this one arrives as C:\fuzz\T9K1A_tmp.
        e.Add(DRVESC_SET_JOURNAL_FILE, Utf16(u"C:\\fuzz\\T9K1A.tmp", DRVESC_JOURNAL_FILE_BYTES), 0);
        e.Add(DRVESC_GET_JOURNAL_FILE, {}, DRVESC_JOURNAL_FILE_BYTES);
        e.Add(DRVESC_SET_DOCUMENT_NAME, Utf16(u"Dokument æøå"), 0);
        e.Add(DRVESC_GET_DOCUMENT_NAME, {}, 520);
        e.Add(DRVESC_SET_OUTPUT_NAME, Utf16(u"C:\\fuzz\\out.prn"), 0);
        e.Add(DRVESC_GET_OUTPUT_NAME, {}, 520);
        e.Add(DRVESC_SET_PRINTER_NAME, Utf16(u"Tavik OV 910"), 0);
        e.Add(DRVESC_GET_PRINTER_NAME, {}, 520);
        e.Add(DRVESC_JOB_FINISHING, {}, 4);
        e.Add(DRVESC_START_INSTRUCTION_PAGE, {}, 0);
        e.AddRecord(DRVESC_END_INSTRUCTION_PAGE, uint32_t{1});
        // These are the codes at the end of the target's own table, the ones the recorder keeps
        // for the player, all sent with the same eight bytes.
        for (uint32_t code : {33u, 37u, 38u, 514u, 4096u, 4097u, 4098u, 4111u, 4115u, 4568u, 32801u})
            e.Add(code, Bytes{2, 0, 0x1B, 'E', 0, 0, 0, 0}, 8);
        Put("journal-names-" + std::to_string(flags), e.b);
    }
    // Page marks and job-finishing queries as the player asks them.
    for (uint8_t flags : {0x00, 0x03}) {
        EscapeSeq e(flags);
        for (uint16_t event : {PAGE_MARK_PHYSICAL_START, PAGE_MARK_LOGICAL_START_INSIDE, PAGE_MARK_LOGICAL_END_OUTSIDE,
                               PAGE_MARK_PHYSICAL_END}) {
            PAGE_MARK_BLOCK m{};
            // The block starts from zeros and states its own size, and the same size is offered
            // for the answer.
            m.cbSize = PAGE_MARK_BLOCK_SIZE;
            m.wQuery = PAGE_MARK_QUERY;
            m.wEvent = event;
            m.dwScale = 707;
            m.wTurnOrRows = 90;
            m.wPlaceOrColumns = 1;
            m.u.logical = {2, 1};
            // Entries 2 and 3 are set and 0 and 1 stay zero, so the rectangle starts at the
            // origin.
            m.rcViewport[2] = 2400, m.rcViewport[3] = 3400;
            e.AddRecord(DRVESC_PAGE_MARK, m, PAGE_MARK_BLOCK_SIZE);
        }
        // A head of 12 bytes with the number of entries, 4, at byte 8. The loop adds that many
        // words, k / 2 + 1, which gives 1, 1, 2, 2, so the query is 28 bytes long.
        Bytes order = {JFQUERY_PHYS_ORDER, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
        for (uint32_t k = 0; k < 4; ++k) {
            const Bytes v = U32Bytes(k / 2 + 1);
            order.insert(order.end(), v.begin(), v.end());
        }
        e.Add(DRVESC_JOB_FINISH_QUERY, order, static_cast<uint16_t>(order.size()));
        FONT_OBJECT font{};
        plat::wcopy(font.lf.lfFaceName, LF_FACESIZE, u"Arial");
        font.lf.lfHeight = -40;
        font.substituted = {u'€', u'Ł', u'ő'};
        const Bytes query = FontCodeQuery(font);
        e.Add(DRVESC_JOB_FINISH_QUERY, query, static_cast<uint16_t>(query.size()));
        Put("finishing-" + std::to_string(flags), e.b);
    }
    // Fonts: soft-font files and databases, resident faces, the metrics
    // escape and the soft-font escapes with a device font and a TrueType
    // font chosen.
    const std::vector<Bytes> records = OfType(fonts, kDeviceFontType);
    const std::vector<Bytes> dbs = FontDatabases(fonts);
    for (size_t i = 0; i < dbs.size() && i < 3; ++i) {
        // Every second sequence has a document begun, the others send the fonts to a DC without
        // one.
        EscapeSeq e(i % 2 ? 0x02 : 0x00);
        e.Add(DRVESC_LOAD_FONT_DATABASE, dbs[i], 0);
        if (i < records.size()) {
            // Builds the same head as Fonts does: magic, record size, record.
            Bytes soft = U32Bytes(kSoftFontMagic), size = U32Bytes(static_cast<uint32_t>(records[i].size()));
            soft.insert(soft.end(), size.begin(), size.end());
            soft.insert(soft.end(), records[i].begin(), records[i].end());
            e.Add(DRVESC_LOAD_SOFTFONT_FILE, soft, 0);
        }
        Put("font-files-" + std::to_string(i), e.b);
    }
    for (uint8_t flags : {0x00, 0x08, 0x0B, 0x0F}) {
        EscapeSeq e(flags);
        // The font's size, weight and turn.
        e.b.insert(e.b.end(), {12, 1, 0});
        _TT_FONT_ENTRY tt{};
        plat::wcopy(reinterpret_cast<WCHAR *>(tt.szFaceName), 32, u"DejaVu Sans");
        tt.wWeight = 400;
        tt.bFlags = TT_FONT_ITALIC;
        e.AddRecord(DRVESC_SET_RESIDENT_TT_FONTS, tt);
        e.Add(QUERYESCSUPPORT, U32Bytes(DRVESC_BUILD_SOFTFONT), 0);
        e.Add(DRVESC_GET_EXTTEXTMETRICS, {}, DRVESC_EXTTEXTMETRICS_BYTES);
        // For each destination a font is built, fetched and deleted, in this order, so that the
        // last two have one to work on. 0x3FFF is the largest output size the target's 14 bits can
        // ask for.
        for (uint32_t dest : {SOFTFONT_DEST_TEMPORARY, SOFTFONT_DEST_DISK}) {
            e.Add(DRVESC_BUILD_SOFTFONT, U32Bytes(dest), 4);
            e.Add(DRVESC_GET_SOFTFONT, {}, 0x3FFF);
            e.Add(DRVESC_DELETE_SOFTFONT, U32Bytes(dest), 0);
        }
        Put("font-escapes-" + std::to_string(flags), e.b);
    }
}

// ---------------------------------------------------------------------------
// Drawing calls in the drawing target's framing: the calls the journal
// seeds draw (blits of every format under clips, a path filled with a
// pattern, solid and hatched brushes, stroked with wide, styled and thin
// pens, under a transform) and text in the printer's faces and TrueType
// faces, on a page printed directly and on one journaled.

struct DrawSeq {
    // Writes the fields of drawing calls one after another with no lengths or marks between them.
    // The reader knows what comes next only from the values before it, so each conditional field
    // here must be written exactly when those values call for it.
    Bytes b;
    explicit DrawSeq(uint8_t flags) : b{flags} {}
    void U8(unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(unsigned v) { U8(v), U8(v >> 8); }
    // Low word first, each word low byte first: -2 becomes FE FF FF FF.
    void I32(int32_t v) { U16(static_cast<uint32_t>(v) & 0xFFFF), U16(static_cast<uint32_t>(v) >> 16); }
    void Rect(const RECTL &r) { I32(r.left), I32(r.top), I32(r.right), I32(r.bottom); }
    void Point(LONG x, LONG y) { I32(x), I32(y); }
    // Fixed point in 64ths, held in a signed word: 10.5 becomes 672 and 0.25 becomes 16. Values
    // have to lie between -512 and just below 512.
    void Float(float f) { U16(static_cast<uint16_t>(static_cast<int16_t>(f * 64))); }
    // A count in one byte and then the rectangles; an empty list writes just the 0.
    void Clip(std::initializer_list<RECTL> rects) {
        U8(static_cast<unsigned>(rects.size()));
        for (const RECTL &r : rects) Rect(r);
    }
    // Format index 0..5 (1, 4, 8, 16, 24, 32 bits), a picture of the
    // journal seeds' kind.
    void Source(unsigned format, unsigned cx, unsigned cy) {
        static const unsigned bpp[] = {1, 4, 8, 16, 24, 32};
        // Width and height are stored less one, so a byte covers 1 to 256 and neither can be zero.
        U8(format), U8(cx - 1), U8(cy - 1);
        // Rows are padded to four bytes, and the padding is written too: 24 pixels of 1 bit take 4
        // bytes a row.
        const unsigned delta = (cx * bpp[format] + 31) / 32 * 4;
        for (unsigned y = 0; y < cy; ++y)
            for (unsigned x = 0; x < delta; ++x) U8(x * 9 + y * 5 ^ (x % 3 ? 0 : 0x5A));
    }
    // Colour, white as the second colour, then the kind. Kind 2 has a hatch number behind it and
    // kind 3 an 8 by 8 one-bit picture; the other kinds end here.
    void Brush(unsigned kind, uint32_t colour, unsigned hatch = 0) {
        I32(static_cast<int32_t>(colour)), I32(0xFFFFFF), U8(kind);
        if (kind == 2) U8(hatch);
        if (kind == 3) Source(0, 8, 8);
    }
    // The number of figures is stored less one. Each is moved 200 pixels to the right of the last
    // in its first point only, so two figures differ in shape as well as in place.
    void Triangle(int closeFigures) {
        U8(closeFigures - 1);
        for (int f = 0; f < closeFigures; ++f) {
            Point(Fx(100 + 200 * f, 100).x, Fx(100, 100).y);
            U8(2);
            U8(1 << 1);  // lines: two points
            Point(Fx(300, 100).x, Fx(300, 110).y), Point(3204, 4804);
            U8(1);  // a curve: three points
            Point(Fx(450, 380).x, Fx(450, 380).y), Point(Fx(500, 420).x, Fx(500, 420).y),
                Point(Fx(350, 420).x, Fx(350, 420).y);
            U8(1);
        }
    }
};

void DrawInputs() {
    const uint32_t rops[] = {0xCCCC, 0xF0F0, 0x8888, 0x6666, 0xAACC, 0x5A5A};
    for (uint8_t flags : {0, 1}) {
        const std::string mode = flags ? "journaled-" : "direct-";
        // Blits of every format, with and without a translation, under no
        // clip, a rectangle and two.
        for (unsigned format = 0; format < 6; ++format) {
            // One sequence holds three blit calls for a format. The clip goes by format % 3: none
            // for 0 and 3, one rectangle for 1 and 4, two for 2 and 5.
            DrawSeq d(flags);
            for (unsigned op = 0; op < 3; ++op) {
                d.U8(op);
                if (format % 3 == 0) d.Clip({});
                else if (format % 3 == 1) d.Clip({{0, 0, 316, 304}});
                else d.Clip({{0, 0, 316, 304}, {320, 304, 400, 400}});
                d.Brush(op == 0 ? 1 : 0, 0x336699);
                d.Source(format, 24 + format, 16);
                // A yes-or-no byte, and the number after it only when it says yes.
                d.U8(op == 0 && format == 0);  // a mask
                if (op == 0 && format == 0) d.U8(23);
                d.U8(format % 2);              // a translation
                d.Rect({100, 200, 124 + 8 * static_cast<LONG>(format), 216});
                d.Rect({0, 0, 24, 16});
                d.Point(0, 0), d.Point(0, 0), d.Point(0, 0);
                // Only the first call carries a raster operation, one for each format, and only
                // the second a byte in its place; the third has neither.
                if (op == 0) d.U16(rops[format]);
                if (op == 1) d.U8(format % 4);
            }
            Put(mode + "blits-" + std::to_string(format), d.b);
        }
        // A path filled with each kind of brush, stroked with each pen,
        // under a transform.
        DrawSeq d(flags);
        // Nine calls in one sequence: operations 3, 4 and 5, each with solid, hatched and pattern
        // brush. The brush number also chooses the pen, the joins and ends and the number of
        // figures.
        for (unsigned op = 3; op < 6; ++op)
            for (unsigned brush = 1; brush < 4; ++brush) {
                d.U8(op);
                d.Clip({{50, 50, 400, 400}});
                d.Brush(brush, 0x102030 * brush, brush);
                d.Triangle(brush == 3 ? 2 : 1);
                // The pen: geometric and wide, styled cosmetic, thin.
                const unsigned kind = brush == 1 ? 1 : brush == 2 ? 0 : 2;
                d.U8(kind), d.U8(brush % 3), d.U8(brush % 3);
                // The low bit of the kind decides how the width is written: as a fraction for the
                // geometric pen, as one byte for the others.
                if (kind & 1) d.Float(10.0f);
                else d.U8(1);
                d.Float(10.5f);
                // The number of dash lengths. Only the pen that goes with brush 2 has any, and
                // exactly two follow.
                d.U8(brush == 2 ? 2 : 0);
                if (brush == 2) d.U8(4), d.U8(2);
                d.U8(0);
                // Only operation 4 has a transform: six numbers, a doubling of both axes and no
                // shift.
                d.U8(op == 4);  // a transform
                if (op == 4) d.Float(2), d.Float(0), d.Float(0), d.Float(2), d.Float(0), d.Float(0);
                d.Point(0, 0);
                d.U16(0x0D0D);
                d.U8(brush % 2);
            }
        d.U8(6);
        d.Clip({{600, 600, 900, 700}});
        d.Brush(2, 0x000000, 3);
        d.Point(0, 0);
        d.U16(0x0D0D);
        Put(mode + "paths", d.b);
        // Text in each face the target knows, plain and styled.
        for (unsigned face = 0; face < 6; ++face) {
            DrawSeq t(flags);
            // The style's bits decide which fields follow: 1 a turn of 900, 4 a background brush,
            // 8 a clip, 32 a matrix of four numbers, 64 characters as words and 128 an advance for
            // each character. The second value sets 1, 2 and 4 at once.
            for (unsigned style : {0u, 1u | 2u | 4u, 8u | 32u | 64u, 128u}) {
                t.U8(7);
                t.Clip(style & 8 ? std::initializer_list<RECTL>{{0, 0, 2000, 2000}} : std::initializer_list<RECTL>{});
                t.Brush(1, 0);
                t.Brush(style & 4 ? 1 : 0, 0xFFFF00);
                // A negative height in 16 bits, larger from face to face: -50 for face 0 and -100,
                // stored as 0xFF9C, for face 5.
                t.U16(static_cast<uint16_t>(-50 - 10 * static_cast<int>(face)));
                t.U8(0);
                t.U16(style & 1 ? 900 : 0);
                t.U8(style);
                t.U8(face);
                if (style & 32) t.Float(1), t.Float(0.25f), t.Float(0), t.Float(1);
                const std::u16string text = u"Hello æøå €";
                t.U8(static_cast<unsigned>(text.size()));
                // Without bit 64 only the low byte of each character is written. That keeps the
                // Danish letters, and the euro sign, 0x20AC, becomes 0xAC.
                for (char16_t c : text) {
                    if (style & 64) t.U16(c);
                    else t.U8(c);
                }
                if (style & 128)
                    for (size_t i = 0; i < text.size(); ++i) t.I32(30);
                t.Rect({400, 400, 1400, 500});
                t.Point(400, 480);
                t.U8(0);
                t.U16(0x0D0D);
            }
            Put(mode + "text-" + std::to_string(face), t.b);
        }
    }
}

// ---------------------------------------------------------------------------
// The stored places of the store target, as the package writes them: the
// configuration file through the profile writer, the printer's key after
// the printer is defined and its settings, papers and overlays stored,
// single printer-data values, the user's values and their key, and the
// machine's scrambling key.  Each starts with the byte choosing the place
// (the high bit: a secure job with accounting) and, for a value, the
// indices of its name and type in the target's tables.

std::string FolderOfKey(const std::string &folded) {
    // Walks the stored registry for a folder with this name, which has to be given as the store
    // writes it, in capitals. Returns an empty string when there is none. OV910_STATE_ROOT must be
    // set when this is called.
    std::error_code ec;
    const std::string root = std::getenv("OV910_STATE_ROOT");
    for (auto it = fs::recursive_directory_iterator(root + "/registry", ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory() && it->path().filename() == folded) return it->path().string();
    return {};
}

void StoreInputs(const DriverModel &model, const std::string &driverDir) {
    // The same places in the same order as the Place list of the store target; the numbers go into
    // the inputs, so the two lists have to change together. The three types below are likewise the
    // first indices of its type table.
    enum : uint8_t { kCfg, kPrinterKey, kPrinterValue, kUserValue, kUserKey, kMachineValue, kSystemConfig };
    enum : uint8_t { kBinary, kSz, kDword };
    // Puts an input together: the place with its high bit, the indices the place calls for, then
    // the value's bytes. A place that is a whole file has no indices.
    auto place = [](uint8_t p, std::initializer_list<uint8_t> head, const Bytes &body) {
        Bytes b{p};
        b.insert(b.end(), head.begin(), head.end());
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    auto text16 = [](const std::u16string &t) { return Utf16(t); };

    // The configuration file beside the library.
    const struct {
        const char *name;
        std::vector<std::pair<const char16_t *, const char16_t *>> keys;
    } cfgs[] = {
        {"secure", {{u"UseConfigFile", u"1"}, {u"JobTypeOption", u"1"}, {u"SecurePrintPinMax", u"6"}}},
        {"defaults", {{u"UseConfigFile", u"1"}, {u"DEFAULTDuplex", u"2"}, {u"DEFAULTStaple", u"2"},
                      {u"PCL_DEFAULTGraphicsMode", u"0"}, {u"PCL_DEFAULTTTFontOption", u"1"},
                      {u"AccountingRequired", u"0"}, {u"DEFAULTRequestBannerSheet", u"0"}}},
        {"applied", {{u"UseConfigFile", u"1"}, {u"DefaultsHaveBeenApplied", u"1"},
                     {u"ResetAnyExistingDeviceOptions", u"0"}}},
    };
    const char16_t *const cfgFile = u"C:\\seed.cfg";
    for (const auto &cfg : cfgs) {
        // The profile writer adds to a file that exists, so the old one is removed, or the keys of
        // one configuration would turn up in the next.
        DeleteFileW(cfgFile);
        for (const auto &[key, value] : cfg.keys) {
            // Finds a key's section from its name: the three job options belong to CustomOptions,
            // names that end in Applied or start with Reset to DriverInstallation, and the rest to
            // Defaults. So DefaultsHaveBeenApplied goes to DriverInstallation in spite of how it
            // begins.
            const char16_t *section = std::u16string_view(key).starts_with(u"UseConfig") ||
                                              std::u16string_view(key) == u"JobTypeOption" ||
                                              std::u16string_view(key) == u"SecurePrintPinMax"
                                          ? u"CustomOptions"
                                      : std::u16string_view(key).ends_with(u"Applied") ||
                                              std::u16string_view(key).starts_with(u"Reset")
                                          ? u"DriverInstallation"
                                          : u"Defaults";
            WritePrivateProfileStringW(section, key, value, cfgFile);
        }
        const Bytes file = ReadFile(plat::store::HostPath(cfgFile));
        Put(std::string("cfg-") + cfg.name, place(kCfg, {}, file));
        // The same file once more with the high bit set, so it is also read by a secure job with
        // accounting.
        Put(std::string("cfg-secure-job-") + cfg.name, place(kCfg | 0x80, {}, file));
    }

    // The printer with its settings, a user paper and an overlay list.
    plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(u"Tavik OV 910", driverDir);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!plat::spooler::DefinePrinter(def) || !OpenPrinterW(def.name.c_str(), &printer, &all)) {
        std::fprintf(stderr, "cannot define the printer (%u)\n", static_cast<unsigned>(GetLastError()));
        std::exit(1);
    }
    const Bytes block = model.Block(Variants()[0]);
    const auto &area = *reinterpret_cast<const DM_AREA *>(block.data());
    // The printer's sticky settings are the part of the block between the two offsets the block
    // itself gives.
    const Bytes sticky(block.begin() + area.iOffsetPS, block.begin() + area.iOffsetSS);
    // Settings, paper and overlay list are all stored before the key file is read below, so the
    // file holds them too.
    ov910tools::StorePrinterSticky(printer, sticky);
    UPMAddPaper(model.mcb, printer, u"Kvittering", 960, 2400, -1);
    const Bytes macros = printerif::FormatMacroData(
        {printerif::MacroItem{1, 1, u"C:\\PAGEOVER\\faktura.ovl", u"\"Faktura (300 dpi)\""}});
    SetPrinterDataW(printer, u"MacroData", REG_BINARY, macros.data(), static_cast<DWORD>(macros.size()));
    // The printer's own key as the store writes it, also with the model's
    // default DEVMODE stored for the printer.  Its driver folder is none of
    // this build's: the target points a key it reads back at its own.
    const std::string printerKey = FolderOfKey("TAVIK OV 910") + "/key.dat";
    plat::spooler::PrinterDefinition written = def;
    // A copy with another driver folder, so the path of this build does not get into the inputs.
    // The printer is defined from def again afterwards, because the property sheet further down
    // needs the real folder.
    written.driver_folder = "/opt/ov910/driver";
    if (plat::spooler::DefinePrinter(written)) Put("printer-key", place(kPrinterKey, {}, ReadFile(printerKey)));
    // The public and private parts together, which is what dmSize and dmDriverExtra add up to.
    written.devmode.assign(block.begin(), block.begin() + area.dm.dmSize + area.dm.dmDriverExtra);
    if (plat::spooler::DefinePrinter(written))
        Put("printer-key-devmode", place(kPrinterKey | 0x80, {}, ReadFile(printerKey)));
    plat::spooler::DefinePrinter(def);

    // Single values, each as the driver stores it.
    const DWORD size = static_cast<DWORD>(sticky.size());
    // The two head bytes are the index of the name in the target's table of printer values and of
    // the type; 0 is PrinterDataSize, whose value is the length of the settings.
    Put("value-size", place(kPrinterValue, {0, kDword}, Bytes(reinterpret_cast<const uint8_t *>(&size),
                                                              reinterpret_cast<const uint8_t *>(&size) + 4)));
    // The settings are kept in pieces of 1024 bytes. 1500 bytes would give 1024 under PrinterData
    // and the other 476 under PrinterData_1, and shorter settings have no second piece.
    Put("value-chunk-0", place(kPrinterValue, {1, kBinary}, Bytes(sticky.begin(), sticky.begin() + std::min<size_t>(1024, sticky.size()))));
    if (sticky.size() > 1024)
        Put("value-chunk-1", place(kPrinterValue, {2, kBinary}, Bytes(sticky.begin() + 1024, sticky.end())));
    {
        DWORD type = 0, needed = 0;
        GetPrinterDataW(printer, UPM_VALUE_NAME, &type, nullptr, 0, &needed);
        Bytes papers(needed);
        GetPrinterDataW(printer, UPM_VALUE_NAME, &type, papers.data(), needed, &needed);
        Put("value-papers", place(kPrinterValue, {4, kBinary}, papers));
    }
    // Sent with the high bit, so the job that finds the overlay's name is a secure one.
    Put("value-overlay-name", place(kPrinterValue | 0x80, {5, kSz}, text16(u"C:\\PAGEOVER\\ny.ovl")));
    Put("value-overlays", place(kPrinterValue, {6, kBinary}, macros));
    Put("value-font-database", place(kPrinterValue, {7, kSz}, text16(u"C:\\FONTS\\fonts.fdb")));
    Put("value-font-file", place(kPrinterValue, {8, kSz}, text16(u"C:\\FONTS\\font1.sfp")));

    // The system configuration as the device sheet's save button stores it.
    {
        const auto run = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(
            GetProcAddress(LoadLibraryW(u"COMPSTUI.DLL"), "CommonPropertySheetUIW"));
        const auto device = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(
            LoadLibraryW(plat::PlatformPath(driverDir + "/R38eNU.DLL").c_str()), "DrvDevicePropertySheets"));
        // Searches all levels below a window, each child before its own children. It is a
        // std::function because a lambda cannot call itself by name.
        std::function<HWND(HWND, int)> below = [&](HWND parent, int id) -> HWND {
            for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (GetDlgCtrlID(c) == id) return c;
                if (HWND inner = below(c, id)) return inner;
            }
            return nullptr;
        };
        // The steps are pushed before the sheet is opened, since the call that shows it does not
        // return until it is closed: first the button on the current page, then Cancel, which
        // closes the sheet.
        plat::user::ScriptPush([&](HWND sheet) {
            const std::vector<HWND> pages = plat::user::SheetPages(sheet);
            const int tab = plat::user::SheetCurrentTab(sheet);
            if (tab >= 0 && static_cast<size_t>(tab) < pages.size())
                if (HWND save = below(pages[static_cast<size_t>(tab)], 6019)) plat::user::Click(save);
        });
        plat::user::ScriptPush([](HWND sheet) { plat::user::SheetPress(sheet, PSBTN_CANCEL); });
        DEVICEPROPERTYHEADER h{sizeof h, 0, printer, const_cast<LPWSTR>(def.name.c_str())};
        DWORD result = 0;
        if (run && device) run(nullptr, device, reinterpret_cast<LPARAM>(&h), &result);
        // Drops steps that were not used, as when the sheet could not be opened. The first one
        // refers to a local of this block and must not be left behind.
        plat::user::ScriptReset();
        DWORD needed = 0;
        // The driver's name gives the registry key and the port's name the value the sheet saved
        // to, so both are asked from the printer. The first call only finds the size.
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        Bytes info(needed);
        HKEY k = nullptr;
        if (needed >= sizeof(PRINTER_INFO_2W) && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
            const auto *i2 = reinterpret_cast<const PRINTER_INFO_2W *>(info.data());
            const std::u16string key =
                std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Tavik\\") + i2->pDriverName;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
                DWORD type = 0, size = 0;
                RegQueryValueExW(k, i2->pPortName, nullptr, &type, nullptr, &size);
                Bytes record(size);
                // No input is written when the value is not there, which is also how a sheet that
                // saved nothing shows.
                if (RegQueryValueExW(k, i2->pPortName, nullptr, &type, record.data(), &size) == ERROR_SUCCESS)
                    Put("system-config", place(kSystemConfig, {kBinary}, record));
                RegCloseKey(k);
            }
        }
    }
    ClosePrinter(printer);

    // The user's values and their key, and the machine's scrambling key.
    const std::pair<const char *, const char *> users[] = {
        {"secure-id", "\x13\x37\x42\x7f\x01\x55"}, {"covers", "A4"}, {"account", "4711"}, {"user", "jens"}};
    // The index goes into the input as the number of the user's key, so the order of the users
    // list must be that of the target's kUserKeys. The texts are stored without a closing NUL.
    for (uint8_t i = 0; i < 4; ++i) {
        const std::string v = users[i].second;
        Put(std::string("user-") + users[i].first, place(kUserValue | 0x80, {i, kBinary}, Bytes(v.begin(), v.end())));
    }
    HKEY k = nullptr;
    // The key's file exists only once something is stored, so a value is set first and the file
    // read after.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Printers\\Tvk\\UICOVERS", 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &k, nullptr) == ERROR_SUCCESS) {
        const BYTE a3[] = {'A', '3', 0};
        RegSetValueExW(k, u"PCL", 0, REG_BINARY, a3, sizeof a3);
        RegCloseKey(k);
        Put("user-key", place(kUserKey | 0x80, {}, ReadFile(FolderOfKey("UICOVERS") + "/key.dat")));
    }
    // One byte for the type and ten for the key, with no name index, since this place has a single
    // value.
    Put("machine-key", place(kMachineValue | 0x80, {kBinary}, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ov910-fuzz-seeds KIND [DRIVER-FOLDER | MODULE...] FOLDER\n"
                 "kinds: res user fontrec fontdb (modules); devmode actions uicore journal userpaper store (driver folder); escape\n"
                 "(driver folder, then font modules); codec gdi truetype wmlist macrolist draw\n");
    return 2;
}

}  // namespace

// Sets up the output folder and a state root, then runs the one maker that belongs to the kind.
// Returns 2 for a wrong call, 1 when nothing was written and 0 otherwise.
int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    const std::string kind = argv[1];
    g_out = argv[argc - 1];
    fs::create_directories(g_out);
    // Made before any maker runs and kept until main ends, since several of them store files and
    // printers through the platform layer.
    plat::testing::ScopedStateRoot root;
    // Only a call with exactly one argument between kind and folder can name a driver folder. The
    // path is made absolute, so that it still holds when it is stored in a printer's definition.
    const std::string driverDir = argc == 4 ? fs::absolute(argv[2]).string() : "";

    if (kind == "res") {
        Resources(ReadModules(argc, argv));
    } else if (kind == "user") {
        WindowTemplates(ReadModules(argc, argv));
    } else if (kind == "fontrec") {
        Fonts(ReadModules(argc, argv));
    } else if (kind == "fontdb") {
        FontDatabaseFiles(ReadModules(argc, argv));
    } else if (kind == "wmlist") {
        WatermarkLists();
    } else if (kind == "macrolist") {
        MacroLists();
    } else if (kind == "codec") {
        CodecBodies();
    } else if (kind == "gdi") {
        GdiInputs();
    } else if (kind == "truetype") {
        TrueTypeFonts();
    } else if (kind == "draw") {
        DrawInputs();
    } else if (kind == "escape") {
        if (argc < 4) return Usage();
        DriverModel model(fs::absolute(argv[2]).string());
        // Moved on by one, because a driver folder stands in front of the modules: for "escape DRV
        // a.so b.so out" ReadModules sees argc 5 with a.so at index 2, and so reads a.so and b.so.
        std::vector<Module> fonts = ReadModules(argc - 1, argv + 1);
        EscapeInputs(model, fonts);
    } else if (kind == "devmode" || kind == "actions" || kind == "uicore" || kind == "journal" ||
               kind == "userpaper" || kind == "store") {
        // An empty folder means that the number of arguments was wrong; asking for the model
        // without one would fail with a less helpful message.
        if (driverDir.empty()) return Usage();
        DriverModel model(driverDir);
        if (kind == "devmode") Devmodes(model);
        if (kind == "actions") ActionBlocks(model);
        if (kind == "uicore") UiCoreInputs(model);
        if (kind == "journal") Journals(model, driverDir);
        if (kind == "userpaper") UserPaperStores(model, driverDir);
        if (kind == "store") StoreInputs(model, driverDir);
    } else {
        return Usage();
    }
    std::printf("%d inputs for %s in %s\n", g_written, kind.c_str(), g_out.c_str());
    // A run without a single input counts as a failure, so a script that calls this notices it.
    return g_written ? 0 : 1;
}
