// Conversion of a PDF input into a Document: drives the PDF worker, refuses what cannot be
// converted faithfully and turns every positioned text run into one paragraph block.
#pragma once

#include <string>
#include <string_view>

#include "model/records.h"
#include "model/result.h"
#include "package/build.h"
#include "package/package.h"
#include "pdf/backend.h"

namespace quarvel::package {

// PdfFailed whose message is the PDF reader's display text, blaming the input for bytes that are
// not a PDF or a PDF that cannot be read, and this program for anything else.
PackageError pdf_processing_error(const pdf::PdfBackendError& error);

// The document of a PDF input. Starts one PDF worker and releases it before returning, on every
// path. Refuses encrypted files, files whose permissions forbid text extraction and files with
// an image-only page (PdfNotConvertible); every other failure is PdfFailed. The worker takes the
// input's bytes over.
Result<model::Document, PackageError> convert_pdf(InputFile input, std::string_view input_sha256,
                                                  model::Profile profile,
                                                  std::string_view created_at);

// The same with a worker the caller started (tests use a worker with their own analysis).
Result<model::Document, PackageError> convert_pdf_with(pdf::PdfBackend& backend, InputFile input,
                                                       std::string_view input_sha256,
                                                       model::Profile profile,
                                                       std::string_view created_at);

}  // namespace quarvel::package
