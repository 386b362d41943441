// Loading modules by name, their exports, entry points and handles.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "fixtures.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/resource.h"
#include "plat/version.h"

namespace {

// One entry-point call as a fixture reported it: the handle it was passed, the reason, and the
// handle it found for itself. FailInit.dll reports null for the last.
struct Note {
    HMODULE h;
    DWORD reason;
    HMODULE self;
};
// Shared by all tests in this file. A test that counts calls must clear it first, since other
// tests load fixtures and leave their notes behind.
std::vector<Note> g_notes;

}  // namespace

// The fixtures' entry points report here.
PLAT_EXPORT void plat_test_note(HMODULE h, DWORD reason, HMODULE self) { g_notes.push_back({h, reason, self}); }

namespace {

using AddFn = int (*)(int, int);
using CountFn = int (*)();
using LoadFn = HMODULE (*)(LPCWSTR);
using SizeFn = DWORD (*)(LPCWSTR);

// The string is built from the returned length, so a failed call, which returns 0, gives an empty
// string.
std::u16string file_name(HMODULE h) {
    WCHAR buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(h, buf, MAX_PATH);
    return std::u16string(buf, n);
}

// A missing export stays null through the cast, so callers can test the result before calling it.
template <class Fn>
Fn proc(HMODULE h, LPCSTR name) {
    return reinterpret_cast<Fn>(GetProcAddress(h, name));
}

TEST(Module, OneModuleWhateverTheSpellingWithEntryPointCalls) {
    g_notes.clear();
    // Mixed case on disk, other case and backslashes here.
    std::u16string lower = fixtures::path("platfixture.dll");
    HMODULE h = LoadLibraryW(lower.c_str());
    ASSERT_NE(h, nullptr);
    // The module reports the spelling found on disk, not the one used to load it.
    EXPECT_EQ(file_name(h), fixtures::path("PlatFixture.Dll"));
    std::u16string upper = plat::to_u16(std::string(OV_FIXTURE_DIR) + "/PLATFIXTURE.DLL");
    // A second load by another spelling must find the loaded module and add a reference, without
    // another attach call.
    EXPECT_EQ(LoadLibraryW(upper.c_str()), h);
    // Looking up a handle adds no reference: the two frees below, one for each load, are enough to
    // unload the module.
    EXPECT_EQ(GetModuleHandleW(u"platfixture"), h);  // ".DLL" is implied

    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].h, h);
    EXPECT_EQ(g_notes[0].reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(g_notes[0].self, h);  // the module finds its own handle
    // The module's own counter confirms the single attach independently of the notes.
    EXPECT_EQ(proc<CountFn>(h, "FixtureAttachCount")(), 1);
    // The fixture stored this value in a static initialiser, which runs before its entry point is
    // called. The module must therefore be able to find its handle before the attach call.
    EXPECT_EQ(proc<HMODULE (*)()>(h, "FixtureStaticSelf")(), h);

    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(g_notes.size(), 1u);  // still referenced
    EXPECT_TRUE(FreeLibrary(h));
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[1].reason, DLL_PROCESS_DETACH);
    EXPECT_EQ(g_notes[1].self, h);

    // Gone: the handle is refused, not used.
    EXPECT_EQ(GetModuleHandleW(u"PlatFixture.Dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The old handle value must be recognised as stale and refused with an error, as must the
    // second free of it.
    EXPECT_EQ(GetProcAddress(h, "FixtureAdd"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Module, ExportsByNameAndByOrdinal) {
    HMODULE h = LoadLibraryW(fixtures::path("PlatFixture.Dll").c_str());
    ASSERT_NE(h, nullptr);
    AddFn add = proc<AddFn>(h, "FixtureAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // Ordinal 2 is a function with no name export.
    AddFn times = proc<AddFn>(h, MAKEINTRESOURCEA(2));
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times(6, 7), 42);
    EXPECT_EQ(GetProcAddress(h, "Times"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // The ordinal table lists 1, 2 and 2000. Ordinal 2000 and the name FixtureAdd lead to the same
    // function, while 3 falls in a gap and is not found.
    EXPECT_EQ(proc<AddFn>(h, MAKEINTRESOURCEA(2000)), add);
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(1)), GetProcAddress(h, "DllInitialize"));
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(3)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(Module, OnlyTheModulesOwnExports) {
    HMODULE h = LoadLibraryW(fixtures::path("NoOrdinals.dll").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(proc<CountFn>(h, "NoOrdCall")(), 8);
    // The library it links has these; the module itself does not.
    EXPECT_EQ(GetProcAddress(h, "HelperFunc"), nullptr);
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetProcAddress(h, "GetLastError"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(Module, BareNamesAreFoundBesideTheCallingModule) {
    HMODULE fix = LoadLibraryW(fixtures::path("PlatFixture.Dll").c_str());
    ASSERT_NE(fix, nullptr);
    // Requests made through this pointer come from inside the fixture, so the search starts in the
    // fixture's folder rather than the test program's.
    auto load = proc<LoadFn>(fix, "FixtureLoad");
    // Not beside the test program, nor in the platform's folder.
    EXPECT_EQ(LoadLibraryW(u"NoOrdinals.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Version lookups follow the same rule: this call from the test finds nothing, while the same
    // file asked for by the fixture below has a size above 0.
    EXPECT_EQ(GetFileVersionInfoSizeW(u"PlatFixture.Dll", nullptr), 0u);
    // Beside the fixture, which asks for it.
    HMODULE h = load(u"NOORDINALS");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(file_name(h), fixtures::path("NoOrdinals.dll"));
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_GT(proc<SizeFn>(fix, "FixtureVersionSize")(u"platfixture.dll"), 0u);
    // The printer driver folder of the system's fixed path is the
    // folder of the driver module that names it.
    const char16_t *driver_path = u"\\SystemRoot\\system32\\spool\\drivers\\w32x86\\2\\NoOrdinals.dll";
    // The same path gives different results by caller: the fixture gets the file from its own
    // folder, while the test program's request fails.
    h = load(driver_path);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(LoadLibraryW(driver_path), nullptr);
    EXPECT_TRUE(FreeLibrary(fix));
}

TEST(Module, EntryPointRefusalFailsTheLoad) {
    g_notes.clear();
    EXPECT_EQ(LoadLibraryW(fixtures::path("FailInit.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    // FailInit.dll returns FALSE only for attach. The loader still sends it a detach before
    // dropping it, which makes two notes, and no module stays registered under its name.
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(g_notes[1].reason, DLL_PROCESS_DETACH);
    EXPECT_EQ(GetModuleHandleW(u"FailInit.dll"), nullptr);
}

TEST(Module, DataFilesRunNoCode) {
    g_notes.clear();
    std::u16string fix = fixtures::path("PlatFixture.Dll");
    HMODULE data = LoadLibraryExW(fix.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(g_notes.empty());
    // A module loaded as data gives out no functions, even though the file exports this one.
    EXPECT_EQ(GetProcAddress(data, "FixtureAdd"), nullptr);
    WCHAR buf[16];
    // LoadStringW returns the number of characters without the terminator, so this string is 6
    // long.
    EXPECT_EQ(LoadStringW(data, 1, buf, 16), 6);
    // Loading the code later makes the same module run its entry point.
    HMODULE code = LoadLibraryW(fix.c_str());
    EXPECT_EQ(code, data);
    EXPECT_EQ(g_notes.size(), 1u);
    EXPECT_NE(GetProcAddress(code, "FixtureAdd"), nullptr);
    EXPECT_TRUE(FreeLibrary(code));
    EXPECT_TRUE(FreeLibrary(data));
    // Two frees produce a single detach, so the total is one attach and one detach.
    EXPECT_EQ(g_notes.size(), 2u);

    // A program file is never run as a library: it loads as data.
    std::u16string prog = fixtures::path("FixProg.EXE");
    HMODULE p = LoadLibraryExW(prog.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(p, nullptr);
    // An ordinary load of a program file gives the existing data handle and adds a reference,
    // which is why it is freed twice below. It does not make the exports available.
    EXPECT_EQ(LoadLibraryW(prog.c_str()), p);
    EXPECT_EQ(LoadStringW(p, 1, buf, 16), 7);
    EXPECT_EQ(std::u16string(buf), u"Program");
    EXPECT_EQ(GetProcAddress(p, "main"), nullptr);
    EXPECT_TRUE(FreeLibrary(p));
    EXPECT_TRUE(FreeLibrary(p));
}

TEST(Module, TheProgram) {
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(plat::ThisModule(), self);
    // A null handle stands for the program itself. The fixtures find plat_test_note by this kind
    // of lookup, so without the export they would report nothing.
    EXPECT_EQ(GetProcAddress(nullptr, "plat_test_note"), reinterpret_cast<FARPROC>(&plat_test_note));
    std::u16string name = file_name(nullptr);
    // The expected ending is 16 characters long, a backslash plus 15 for the name. The size check
    // keeps the subtraction below from wrapping.
    ASSERT_GT(name.size(), 16u);
    EXPECT_EQ(name[0], u'\\');
    EXPECT_EQ(name.substr(name.size() - 16), u"\\plat_base_tests");
    // A short buffer gets the start of the path, terminated.
    WCHAR small[5];
    // Five units hold 4 characters and the terminator. A truncated result returns the buffer size,
    // 5, rather than the 4 characters copied.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), name.substr(0, 4));
}

TEST(Module, EngineImagesAndDataModules) {
    std::u16string fix = fixtures::path("PlatFixture.Dll");
    HANDLE img = EngLoadImage(fix.data());
    ASSERT_NE(img, nullptr);
    auto add = reinterpret_cast<AddFn>(EngFindImageProcAddress(img, const_cast<LPSTR>("FixtureAdd")));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(1, 1), 2);
    HANDLE mod = EngLoadModule(fix.data());
    // Both engine loaders share one module entry, so each successful load needs its own release.
    EXPECT_EQ(mod, img);
    ULONG size = 0;
    auto *words = static_cast<const uint32_t *>(EngFindResource(mod, 1, 263, &size));
    ASSERT_NE(words, nullptr);
    // The resource is three 32-bit words, 12 bytes in all. Asking for an id that is absent gives
    // null.
    ASSERT_EQ(size, 12u);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[2], 3u);
    EXPECT_EQ(EngFindResource(mod, 2, 263, &size), nullptr);
    EngFreeModule(mod);
    EngUnloadImage(img);

    // Any readable file loads as an engine data module.
    std::string plain = std::string(OV_TEST_BINARY_DIR) + "/plain.upm";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(plain, std::ios::binary) << "paper";
    std::u16string plain16 = plat::PlatformPath(plain);
    HANDLE h = EngLoadModule(plain16.data());
    ASSERT_NE(h, nullptr);
    auto *bytes = static_cast<const char *>(EngMapModule(h, &size));
    ASSERT_NE(bytes, nullptr);
    // The mapped bytes are the bare file contents, so the length must come from size and not from
    // a terminator.
    EXPECT_EQ(std::string(bytes, size), "paper");
    EXPECT_EQ(EngFindResource(h, 1, 6, &size), nullptr);
    EngFreeModule(h);
    // ...but not as a library.
    EXPECT_EQ(LoadLibraryW(plain16.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(LoadLibraryExW(plain16.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
}

TEST(Module, BadRequestsFailWithTheirError) {
    // The two long runs of letters sit on either side of the MAX_PATH limit of 260. With its
    // terminator, 259 characters just fit and the search fails normally; 260 do not fit and the
    // name is rejected as a bad parameter.
    struct Case {
        std::u16string name;
        DWORD error;
    } cases[] = {
        {u"", ERROR_INVALID_PARAMETER},
        {u"Missing.dll", ERROR_MOD_NOT_FOUND},
        {fixtures::path("Missing.dll"), ERROR_MOD_NOT_FOUND},
        {u"\\nowhere\\at\\all\\R38eNU.DLL", ERROR_MOD_NOT_FOUND},
        {u"\\SystemRoot\\system32\\R38eNU.DLL", ERROR_MOD_NOT_FOUND},
        {std::u16string(259, u'a'), ERROR_MOD_NOT_FOUND},
        {std::u16string(260, u'a'), ERROR_INVALID_PARAMETER},
        {u"\\" + std::u16string(400, u'b') + u"\\x.dll", ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr) << plat::to_utf8(c.name);
        EXPECT_EQ(GetLastError(), c.error) << plat::to_utf8(c.name);
        // The engine loader accepts plain data files, but it must refuse these names too.
        EXPECT_EQ(EngLoadModule(const_cast<LPWSTR>(c.name.c_str())), nullptr);
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    int dummy = 0;
    // The second argument must be null. Anything else fails the call even though the file itself
    // can be loaded.
    EXPECT_EQ(LoadLibraryExW(fixtures::path("PlatFixture.Dll").c_str(), &dummy, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The address of a local variable is a non-null handle that no load ever returned, so each
    // call must check it against the known modules before using it.
    auto bogus = reinterpret_cast<HMODULE>(&dummy);
    EXPECT_EQ(GetProcAddress(bogus, "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleFileNameW(bogus, nullptr, 0), 0u);
    EXPECT_FALSE(FreeLibrary(bogus));
    EXPECT_EQ(FindResourceW(bogus, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
