// The PDF reader module: the object-model side of the PDF reader (qpdf, FriBidi, fonts, text
// extraction) built as a loadable module, so that only calls that read a PDF through it pay
// for loading those libraries. This header is the interface between the program and the module.
#pragma once

#include <string>
#include <string_view>

#include "model/result.h"
#include "pdf/object_model.h"

namespace quarvel::pdf {

using ObjectModelEntry = Result<ObjectModelAnalysis, PdfBackendError> (*)(std::string_view bytes);

// What the module hands the program. `abi` is a digest of the headers that define the records
// crossing the boundary; a module built from other headers is refused instead of being trusted
// with their layout. `abi` stays the first member, so that any module's digest can be read.
struct ReaderModuleInterface {
  const char* abi;
  ObjectModelEntry analyze_pages_with_object_model;
};

// The name of the function the module exports, returning its ReaderModuleInterface.
inline constexpr char kReaderModuleSymbol[] = "quarvel_pdf_reader_module";

// The digest of this build's interface headers (generated at build time), NUL-terminated.
const char* reader_module_abi();

// Loads the module at `path` (dlopen, every symbol bound at once, nothing exported to others)
// and checks its interface. Fails with a message naming the module and the loader's own text;
// the module stays loaded for the life of the process once this succeeds.
Result<ObjectModelEntry, std::string> load_reader_module(const std::string& path);

// The module to load: `file_name` beside the running program when a file of that name is
// there, else `built_path`, the module of the build the program came from. Neither comes from
// the environment or the current directory.
std::string reader_module_path(std::string_view file_name, std::string_view built_path);

}  // namespace quarvel::pdf
