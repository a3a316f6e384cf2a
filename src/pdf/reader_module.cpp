#include "pdf/reader_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "model/program_files.h"

namespace quarvel::pdf {

// Defined in the generated reader_module_abi.cpp.
extern const char kReaderModuleAbi[];

const char* reader_module_abi() {
  return kReaderModuleAbi;
}

namespace {

constexpr char kReinstall[] = "; reinstall quarvel";

std::string system_message(int error) {
  return std::generic_category().message(error);
}

}  // namespace

Result<std::string, std::string> find_reader_module(
    const std::vector<std::filesystem::path>& places) {
  if (auto found = model::first_present(places)) return found->string();
  std::string looked;
  for (const std::filesystem::path& place : places) {
    looked += looked.empty() ? "" : " or ";
    looked += place.string();
  }
  return make_err("PDF reader module not found at " + looked + kReinstall);
}

Result<ObjectModelEntry, std::string> load_reader_module(const std::string& path) {
  const auto fail = [&path](const std::string& why) -> Result<ObjectModelEntry, std::string> {
    return make_err("PDF reader module " + path + " cannot be loaded: " + why + kReinstall);
  };
  // The loader would wait forever on a FIFO for a writer, so only a regular file gets to it. The
  // file could be swapped between this check and the load only by someone who can write the
  // installation, who could replace the program itself. (Loading through /proc/self/fd would
  // close that gap, but the loaded module would then bear a name that debuggers and core files
  // cannot follow.)
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail(system_message(errno));
  if (!S_ISREG(status.st_mode)) return fail("it is not a regular file");
  // The module is never closed: the program may call into it until it exits.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    std::string reason = why != nullptr ? why : "unknown error";
    // The loader's text starts with the path, which the message names already.
    if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
    return fail(reason);
  }
  void* symbol = ::dlsym(handle, kReaderModuleSymbol);
  if (symbol == nullptr) return fail(std::string("it has no ") + kReaderModuleSymbol);
  using Getter = const ReaderModuleInterface* (*)();
  const ReaderModuleInterface* module = reinterpret_cast<Getter>(symbol)();
  if (module == nullptr || module->abi == nullptr ||
      std::strcmp(module->abi, kReaderModuleAbi) != 0 ||
      module->analyze_pages_with_object_model == nullptr) {
    return fail("it was built from other sources than this program");
  }
  return module->analyze_pages_with_object_model;
}

}  // namespace quarvel::pdf
