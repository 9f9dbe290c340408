// Loading a PE model from its shared object.
#pragma once

#include <string>

#include "sim/include/vudor1_pe_model.h"

namespace sim {

// Opens the shared object at path and returns the table its entry function gives, with the
// library's handle in `library`; null with a message in `error` when there is no such file or
// it is no model.
const vudor1_pe_model* OpenModelLibrary(const std::string& path, void*& library, std::string& error);

// Closes a library OpenModelLibrary opened; null does nothing.
void CloseModelLibrary(void* library);

}  // namespace sim
