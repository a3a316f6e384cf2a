// The analysis of one PDF file: document facts (version, producer, encryption, permissions,
// page classes, diagnostics) and every page's records, from the text scan or the object model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/result.h"
#include "pdf/object_model.h"
#include "pdf/page_records.h"

namespace quarvel::pdf {

// Version and producer texts are cut to this many bytes.
inline constexpr std::size_t kMaxInfoTextBytes = 1024;

enum class PageClass : unsigned char { Text, ImageOnly, Mixed, Empty };
inline constexpr std::array<std::string_view, 4> kPageClassNames = {"text", "image_only", "mixed",
                                                                    "empty"};

struct PdfAnalysis {
  std::string bytes_sha256;
  std::string pdf_version;
  std::vector<PageClass> page_classes;
  // Document diagnostics first, then each page's own and its class diagnostic, in page order.
  std::vector<model::Diagnostic> diagnostics;
  std::optional<std::string> producer;
  // The number of pages analysed; for an encrypted file whose pages cannot be read without its
  // password, the number of leaves of its page tree (0 when the tree cannot be walked either).
  std::uint32_t page_count = 0;
  bool encrypted = false;
  bool extraction_allowed = true;
  std::vector<PdfPage> pages;
};

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string pdf_sha256_hex(std::string_view bytes);

// Reads the pages of a document through the object model; analyze_pdf uses
// analyze_pages_with_object_model, tests may supply their own.
using ObjectModelReader =
    std::function<Result<ObjectModelAnalysis, PdfBackendError>(std::string_view bytes)>;

// The whole analysis. The text scan reads the trailer, walks the page tree and interprets each
// page; its pages stand only when every page was read exactly (one unfiltered content stream,
// Tj on printable ASCII literals that stay on the visible part of the page, images it can
// identify, no annotations drawn over the content) and the file is not encrypted.
// Otherwise the object model supplies the pages, and the document facts come from the scan
// where it found them.
Result<PdfAnalysis, PdfBackendError> analyze_pdf(std::string_view bytes);
Result<PdfAnalysis, PdfBackendError> analyze_pdf_with(std::string_view bytes,
                                                      const ObjectModelReader& object_model);

// Text when the page shows characters (Mixed when drawing covers 2% or more of it); without
// characters ImageOnly when it paints an image or drawing covers 5% or more, else Empty.
PageClass classify_page(const PdfPage& page);

}  // namespace quarvel::pdf
