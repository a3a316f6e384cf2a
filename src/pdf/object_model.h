// The object-model reader: reads the pages of a PDF through a full PDF object model (page tree,
// compressed streams and object streams, fonts and encodings) when the text scan cannot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "pdf/page_records.h"
#include "pdf/qpdf_reader.h"

namespace quarvel::pdf {

// What the object-model reader learns of one document.
struct ObjectModelAnalysis {
  // The pages in page-tree order; page_index is the position in this list.
  std::vector<PdfPage> pages;
  // The file is encrypted and opens only with a user password: no pages were read.
  bool password_required = false;
  // What the reader saw of encryption and permissions when it opened the file (permissions
  // are unknown, and left allowed, when a password is required).
  bool encrypted = false;
  bool extraction_allowed = true;
  // The document information's /Producer as UTF-8, when the reader found one.
  std::optional<std::string> producer;
};

// Lays a page's text lines out as runs on the fixed synthetic grid, not at their page positions:
// each chunk is split at line feeds, lines are trimmed, empty ones skipped.
PdfPage layout_page(const std::vector<std::string>& chunks, std::uint32_t page_index, Milli width,
                    Milli height);

// The record of one page the reader read: its lines on the synthetic grid, its painted
// rectangles ("path001", ...), a surrogate region when it paints but shows no text, and its
// diagnostics (reader warnings, text left out at the reader's limits, fonts without a Unicode
// mapping), at most ten of each code followed by one that says how many more were left out.
PdfPage page_from_reader(ReaderPage read, std::uint32_t page_index, std::string_view input_sha256);

// Loads the document from memory with the empty password and reads every page. Fails with
// Malformed and one of the fixed messages ("modern PDF load failed: {}", "no pages found", ...).
Result<ObjectModelAnalysis, PdfBackendError> analyze_pages_with_object_model(
    std::string_view bytes);

}  // namespace quarvel::pdf
