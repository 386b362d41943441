// Defining the OV 910 printer in a state root, shared by the tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/spooler.h"
#include "plat/types.h"

namespace ov910tools {

struct PrinterOptions {
    std::string name = "Tavik OV 910";
    std::string driver_name = "9xx PCL5e";  // the model's device name
    std::string driver_folder;              // empty: DefaultDriverFolder()
    std::string port = "LPT1:";
    std::vector<std::string> administrators;  // empty: the current user
    std::string devmode_file;                 // default DEVMODE bytes, optional
};

// The build's driver folder as seen from the running tool: ../driver
// beside the tool's own folder.
std::string DefaultDriverFolder();

// The printer's default DEVMODE as the model library will supply it
// (dmSize + dmDriverExtra bytes).  Empty until the model library offers
// one; a --devmode file stands in for it meanwhile.
std::vector<BYTE> ModelDefaultDevmode(const std::string &driver_folder);

// Defines (or redefines) the printer in the current state root.
bool DefineOv910Printer(const PrinterOptions &options, std::string &error);

// The OV 910 as its package defines it: the model's device name, the
// graphics library and the printer interface library of `driver_folder`,
// on LPT1:, administered by the current user.  A caller changes what its
// printer has otherwise before it defines it.
plat::spooler::PrinterDefinition Ov910Definition(std::u16string_view name, const std::string &driver_folder);

// Stores printer-sticky settings as the printer's data, laid out as the
// driver reads them back: "PrinterDataSize", then chunks of at most 1024
// bytes named "PrinterData", "PrinterData_1", ...  The handle needs
// administer access.
bool StorePrinterSticky(HANDLE printer, const std::vector<BYTE> &settings);
// The same through a handle of its own on the named printer.
bool StorePrinterSticky(std::u16string_view printer, const std::vector<BYTE> &settings);

}  // namespace ov910tools
