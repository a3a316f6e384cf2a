#include "pdf/reader_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quarvel::pdf {

// Defined in the generated reader_module_abi.cpp.
extern const char kReaderModuleAbi[];

const char* reader_module_abi() {
  return kReaderModuleAbi;
}

std::string reader_module_path(std::string_view file_name, std::string_view built_path) {
  std::string program(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", program.data(), program.size());
  if (n > 0 && static_cast<std::size_t>(n) < program.size()) {
    program.resize(static_cast<std::size_t>(n));
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos) {
      std::string beside = program.substr(0, slash + 1);
      beside += file_name;
      struct stat status {};
      if (::stat(beside.c_str(), &status) == 0) return beside;
    }
  }
  return std::string(built_path);
}

Result<ObjectModelEntry, std::string> load_reader_module(const std::string& path) {
  const std::string name = "PDF reader module " + path;
  // The module is never closed: the program may call into it until it exits.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return make_err(name + " cannot be loaded: " + (why != nullptr ? why : "unknown error"));
  }
  void* symbol = ::dlsym(handle, kReaderModuleSymbol);
  if (symbol == nullptr) {
    return make_err(name + " cannot be loaded: it has no " + kReaderModuleSymbol);
  }
  using Getter = const ReaderModuleInterface* (*)();
  const ReaderModuleInterface* module = reinterpret_cast<Getter>(symbol)();
  if (module == nullptr || module->abi == nullptr ||
      std::strcmp(module->abi, kReaderModuleAbi) != 0 ||
      module->analyze_pages_with_object_model == nullptr) {
    return make_err(name + " cannot be loaded: it was built from other sources than this program");
  }
  return module->analyze_pages_with_object_model;
}

}  // namespace quarvel::pdf
