// The program's side of the PDF reader module: the object-model entry point forwards to the
// module, loaded on the first call (on the PDF worker thread) and kept for the life of the
// process, so that `mcp serve` loads it once however many PDFs it reads.
#include <string>
#include <string_view>

#include "model/program_files.h"
#include "pdf/object_model.h"
#include "pdf/reader_module.h"

namespace quarvel::pdf {
namespace {

struct LoadedReader {
  ObjectModelEntry entry = nullptr;
  std::string error;  // why the module could not be loaded
};

LoadedReader load_installed_reader() {
  // The module travels with the program: beside it in the build tree, in lib/quarvel of an
  // installation.
  auto found = find_reader_module(
      model::program_file_places(QUARVEL_PDF_READER_FILE_NAME, QUARVEL_PDF_READER_INSTALL_DIR));
  if (!found.ok()) return LoadedReader{nullptr, std::move(found).error()};
  auto loaded = load_reader_module(*found);
  if (!loaded.ok()) return LoadedReader{nullptr, std::move(loaded).error()};
  return LoadedReader{loaded.value(), {}};
}

const LoadedReader& loaded_reader() {
  // A failure is kept too: a broken installation does not mend itself within one process.
  static const LoadedReader reader = load_installed_reader();
  return reader;
}

}  // namespace

Result<ObjectModelAnalysis, PdfBackendError> analyze_pages_with_object_model(
    std::string_view bytes) {
  const LoadedReader& reader = loaded_reader();
  if (reader.entry == nullptr) {
    return make_err(PdfBackendError{pdf_error::ReaderUnavailable{reader.error}});
  }
  return reader.entry(bytes);
}

}  // namespace quarvel::pdf
