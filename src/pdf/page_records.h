// The records of one analysed PDF page (text runs, rectangles, page-image regions) and the error
// type shared by every operation of the PDF reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/records.h"

namespace quarvel::pdf {

// Larger files are refused before any analysis.
inline constexpr std::size_t kMaxPdfBytes = std::size_t{64} << 20;
// Text runs plus rectangles one document may produce; more is refused as malformed, so that a
// small file cannot make the reader build millions of records.
inline constexpr std::uint64_t kContentItemBudget = 1'000'000;
inline constexpr std::string_view kContentBudgetMessage =
    "PDF content exceeds the processing budget";
// Pages one document may have; a longer one is refused.
inline constexpr std::size_t kMaxDocumentPages = 250'000;
inline constexpr std::string_view kTooManyPagesMessage = "PDF has more than 250,000 pages";

// Every length is a signed count of thousandths of a point; x grows to the right from the left
// page edge, vertical values grow downward from the top page edge.
using Milli = std::int32_t;

// One piece of shown text with its estimated box.
struct TextRun {
  std::string id;    // "p1_t001"
  std::string text;  // normalised, never empty
  std::string font;  // resource name without leading slashes, or "Unknown"
  Milli left = 0;
  Milli top = 0;
  Milli right = 0;
  Milli bottom = 0;
  Milli font_size = 0;
  Milli baseline = 0;
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool operator==(const TextRun&) const = default;
};

// A region standing for an image of the whole page.
struct ImageRegion {
  std::string id;            // "p1_page_image"
  std::string bytes_sha256;  // digest of the whole input file
  std::string kind;          // "page-surrogate"
  Milli x = 0;
  Milli y = 0;
  Milli width = 0;
  Milli height = 0;
  bool operator==(const ImageRegion&) const = default;
};

// One rectangle of the page.
struct PathRecord {
  std::string id;  // "p1_path001" (the object-model reader writes "path001")
  Milli left = 0;
  Milli top = 0;
  Milli right = 0;
  Milli bottom = 0;
  bool not_thin = false;
  bool operator==(const PathRecord&) const = default;
};

struct PdfPage {
  std::vector<TextRun> text_runs;
  std::vector<ImageRegion> regions;
  std::vector<PathRecord> paths;
  Milli width = 0;
  Milli height = 0;
  std::int64_t drawn_area = 0;  // square thousandths of a point, saturating
  std::uint32_t page_index = 0;
  // True when the page paints an image (an image XObject or an inline image); such a page with
  // no text is an image page whatever its drawn area.
  bool paints_image = false;
  // Warnings about this page found while reading it (for example characters without a Unicode
  // mapping); the analysis moves them into its document list, where the page-class diagnostic
  // follows them.
  std::vector<model::Diagnostic> diagnostics;
  bool operator==(const PdfPage&) const = default;
};

// ---- Errors ----

namespace pdf_error {
struct NotPdf {
  bool operator==(const NotPdf&) const = default;
};
struct Malformed {
  std::string message;
  bool operator==(const Malformed&) const = default;
};
struct PageOutOfRange {
  std::uint32_t page_index = 0;
  bool operator==(const PageOutOfRange&) const = default;
};
struct PreflightRequired {
  bool operator==(const PreflightRequired&) const = default;
};
struct WorkerStopped {
  bool operator==(const WorkerStopped&) const = default;
};
struct Panicked {
  std::string request;  // "preflight" or "extract_page"
  bool operator==(const Panicked&) const = default;
};
// The PDF reader module cannot be loaded: a fault of the installation, not of the input.
struct ReaderUnavailable {
  std::string message;  // names the module and the loader's reason
  bool operator==(const ReaderUnavailable&) const = default;
};
}  // namespace pdf_error

using PdfBackendError =
    std::variant<pdf_error::NotPdf, pdf_error::Malformed, pdf_error::PageOutOfRange,
                 pdf_error::PreflightRequired, pdf_error::WorkerStopped, pdf_error::Panicked,
                 pdf_error::ReaderUnavailable>;

// The user-facing text, e.g. "PDF object graph is malformed: no pages found".
std::string to_display(const PdfBackendError& error);

}  // namespace quarvel::pdf
