// Defining the OV 910 printer in a state root, shared by the tools.
#pragma once

#include <string>
#include <vector>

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

}  // namespace ov910tools
