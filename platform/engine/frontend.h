// The front end's records, shared by its device-context part
// (frontend.cpp) and its document, page and drawing part (page.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fontimpl.h"
#include "objects.h"

namespace plat {

// One PDEV of a device context and what the engine keeps beside it.
struct Pdev {
    std::unique_ptr<eng::Device> dev;
    HDEV hdev = nullptr;
    DHPDEV dhpdev = nullptr;
    HSURF hsurf = nullptr;
    SURFOBJ *pso = nullptr;
    FLONG hooks = 0;       // the surface's
    bool banding = false;  // the surface is drawn band by band
    GDIINFO gdi{};
    DEVINFO devinfo{};
    HSURF patterns[HS_DDI_MAX] = {};
    std::vector<BYTE> devmode;
};

// A drawing call kept for replay in every band (page.cpp).
struct PageOp;

struct PrinterDC::State {
    eng::Driver *driver = nullptr;
    Pdev pdev;
    std::u16string deviceName;
    std::u16string logAddress;
    HANDLE hPrinter = nullptr;
    bool ownsPrinter = false;
    bool valid = false;
    bool information = false;  // no surface: an information context

    // Document and page.
    bool inDoc = false;
    bool inPage = false;
    bool ownsJob = false;  // the spooler job is the DC's own
    DWORD jobId = 0;
    std::vector<std::unique_ptr<PageOp>> ops;
    PrinterDC::BandHook bandHook;

    // Fonts: the device faces of the PDEV (fontreal.cpp), asked again when
    // the PDEV or its number of faces changes; the link realized device
    // fonts keep.
    mutable std::mutex fontMu;
    mutable std::vector<std::shared_ptr<const eng::DeviceFace>> deviceFaces;
    mutable DHPDEV facesOf = nullptr;
    mutable ULONG facesCount = 0;
    std::shared_ptr<eng::DcLink> fontLink;

    State();
    ~State();
};

// The driver's entry point of a DDI index, NULL when not hooked.
inline PFN DriverEntry(const PrinterDC::State &st, ULONG index) {
    return index < INDEX_LAST ? st.driver->fn[index] : nullptr;
}

// Ends an open document as an abort (the DC's teardown).
void AbortOpenDocument(PrinterDC::State &st);

}  // namespace plat
