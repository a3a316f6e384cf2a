// The PDF reader module: the object-model side of the PDF reader (qpdf, FriBidi, fonts, text
// extraction) built as a loadable module, so that only calls that read a PDF through it pay
// for loading those libraries. This header is the interface between the program and the module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The module to load: the first of `places` (model::program_file_places) where anything stands.
// Fails with a message naming every place looked at when there is none.
Result<std::string, std::string> find_reader_module(
    const std::vector<std::filesystem::path>& places);

// Loads the module at `path` (dlopen, every symbol bound at once, nothing exported to others)
// and checks its interface. Only a regular file is opened: anything else (a FIFO, a folder) is
// refused before the loader sees it. Fails with a message naming the module and the reason; the
// module stays loaded for the life of the process once this succeeds.
Result<ObjectModelEntry, std::string> load_reader_module(const std::string& path);

}  // namespace quarvel::pdf
