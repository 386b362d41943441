// The font manager's heap, its error reporter and the file class's road
// to it.
#include "fmheap.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "fontdb.h"
#include "plat/base.h"
#include "plat/debug.h"
#include "plat/sync.h"
#include "privheap.h"

namespace fontmgr {

namespace {

// Valid just while g_started is true, which is why FmAlloc and FmFree test that flag first.
ph::Heap g_heap;
// The heap is configured with this lock, so it must exist before the heap does and outlast it.
CRITICAL_SECTION g_heapLock;
bool g_started = false;
ErrorReporter *g_reporter = nullptr;

// Where the file class's errors are raised from, as the reporter names it.
constexpr char kFileClassSource[] = "addons\\fontmgr\\fontdb\\fontdb.cpp";

constexpr size_t kLineChars = 256;

// The module name sits at index 0, so the text for a code is one place further on: code 5 reads
// index 6, "Error creating file". A new text must keep that shift.
const WCHAR *const kTexts[FM_ERROR_COUNT + 1] = {
    kModuleName,
    u"No exception intended, none taken",
    u"Using a failed or closed file",
    u"Using a failed, closed, or read-only file",
    u"Trying to write to a read-only file",
    u"Trying to use a closed file",
    u"Error creating file",
    u"Error opening file",
    u"Error closing file",
    u"Error seeking in file",
    u"Error reading/writing to file",
    u"Unexpected end of file",
    u"Wrong file type",
    u"File corrupted",
    u"Invalid path",
    u"Dangling 'smart pointer'",
    u"Accessing a null 'smart pointer'",
    u"Cache full",
    u"Stack full",
    u"Stack empty",
    u"Assertion failed",
};

// One line of debugger output, cut to the line's length.
void Send(std::u16string line) {
    // Cuts to 255 characters. The newline that Report adds is at the end, so a line that is cut
    // loses it.
    if (line.size() > kLineChars - 1) line.resize(kLineChars - 1);
    OutputDebugStringW(line.c_str());
}

// Passes a file error to the reporter under one fixed source name; without a reporter the error is
// dropped.
void FileErrorSink(DWORD code, int line, const WCHAR *fileName) {
    if (g_reporter) g_reporter->Raise(code, kFileClassSource, line, nullptr, fileName);
}

}  // namespace

const WCHAR kModuleName[] = u"FONTMGR";

const WCHAR *FmErrorText(DWORD code) { return code < FM_ERROR_COUNT ? kTexts[code + 1] : nullptr; }

// A repeated call returns TRUE without setting up again. The error sink is connected last, when
// the reporter it uses exists.
BOOL FmHeapInit() {
    if (g_started) return TRUE;
    InitializeCriticalSection(&g_heapLock);
    ph::heap_init(&g_heap, ph::UserHeapConfig(&g_heapLock));
    g_started = true;
    g_reporter = new ErrorReporter;
    fontdb::SetFontFileErrorSink(&FileErrorSink);
    return g_reporter != nullptr;
}

void FmHeapDestroy() {
    if (!g_started) return;
    // The sink is disconnected first so that no file error is sent towards the reporter deleted
    // next.
    fontdb::SetFontFileErrorSink(nullptr);
    delete g_reporter;
    g_reporter = nullptr;
    ph::heap_destroy(&g_heap);
    g_started = false;
    DeleteCriticalSection(&g_heapLock);
}

// Blocks come back zero filled. Before FmHeapInit, after FmHeapDestroy or when the heap is full,
// the answer is null.
void *FmAlloc(size_t size) {
    if (!g_started) return nullptr;
    void *p = ph::heap_alloc(&g_heap, size);
    if (p) std::memset(p, 0, size);
    return p;
}

void FmFree(void *block) {
    if (g_started) ph::heap_free(&g_heap, block);
}

ErrorReporter *Reporter() { return g_reporter; }

void ErrorReporter::Report(DWORD code, const char *source, int line, const WCHAR *extra, const WCHAR *fileName) {
    // These codes produce no debugger output, but Raise has already stored the code and still
    // calls AfterReport.
    if (code == FM_ERROR_NONE || code == FM_ERROR_CREATE || code == FM_ERROR_OPEN || code == FM_ERROR_WRONG_TYPE ||
        code == FM_ERROR_PATH)
        return;
    const WCHAR *text = FmErrorText(code);
    const std::u16string what = text ? text : u"";
    if (source) {
        char head[kLineChars];
        std::snprintf(head, sizeof head, "\nEXCEPTION ON line %d of '%s':\n", line, source);
        Send(plat::to_u16(head));
        Send(what + u"\n");
    } else {
        Send(u"\nEXCEPTION: " + what + u"\n");
    }
    if (extra) Send(std::u16string(extra) + u"\n");
    if (fileName) Send(u"Error occurred on: " + std::u16string(fileName) + u"\n");
}

// The code is stored before reporting, so it is already in place when AfterReport runs.
void ErrorReporter::Raise(DWORD code, const char *source, int line, const WCHAR *extra, const WCHAR *fileName) {
    code_ = code;
    Report(code, source, line, extra, fileName);
    AfterReport();
}

}  // namespace fontmgr
