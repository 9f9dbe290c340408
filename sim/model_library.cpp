// Loading a PE model from its shared object: the dynamic loader of the host.
#include "sim/model_library.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sim {

// Checks that the file can be opened, loads it, looks up the entry function and calls it for the
// model's table. Each failure sets error, returns null and leaves library null with nothing
// loaded. On success the caller owns library and passes it to CloseModelLibrary once it no longer
// uses the model.
const vudor1_pe_model* OpenModelLibrary(const std::string& path, void*& library, std::string& error) {
  library = nullptr;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    error = "no model file '" + path + "'";
    return nullptr;
  }
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    error = "cannot load the model '" + path + "': not a loadable library";
    return nullptr;
  }
  auto entry = reinterpret_cast<vudor1_pe_model_entry_fn>(
      reinterpret_cast<void*>(GetProcAddress(module, VUDOR1_PE_MODEL_ENTRY)));
  if (!entry) {
    FreeLibrary(module);
    error = "'" + path + "' is not a PE model: it has no function " VUDOR1_PE_MODEL_ENTRY;
    return nullptr;
  }
  library = module;
#else
  // A path without a slash would be looked up on the loader's search path; the user names a file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here rather than at a later call; RTLD_LOCAL keeps
  // one model's symbols from resolving those of another.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* why = dlerror();
    error = "cannot load the model '" + path + "': " + (why ? why : "not a shared object");
    return nullptr;
  }
  auto entry = reinterpret_cast<vudor1_pe_model_entry_fn>(dlsym(handle, VUDOR1_PE_MODEL_ENTRY));
  if (!entry) {
    dlclose(handle);
    error = "'" + path + "' is not a PE model: it has no function " VUDOR1_PE_MODEL_ENTRY;
    return nullptr;
  }
  library = handle;
#endif
  const vudor1_pe_model* model = entry();
  if (!model) {
    CloseModelLibrary(library);
    library = nullptr;
    error = "'" + path + "' gave no model table";
  }
  return model;
}

void CloseModelLibrary(void* library) {
  if (!library) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

}  // namespace sim
