// The one adapter over qpdf: loads a PDF from memory and runs each page's content streams,
// with the fonts and Form XObjects they use, through the text extractor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "pdf/budget.h"
#include "pdf/page_records.h"
#include "pdf/text_extract.h"

namespace quarvel::pdf {

// Decoded bytes of one content stream (or one page's streams together) beyond which reading
// stops: a decompression bomb is cut off here instead of being inflated whole.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;

struct ReaderPage {
  Milli width = 612000;
  Milli height = 792000;
  ExtractedPage content;
  // What could not be read of this page, or of the document when this is its first page (the
  // page was read with defaults, or parts of it were left out): one sentence each.
  std::vector<std::string> warnings;
};

struct ReaderDocument {
  bool password_required = false;
  bool encrypted = false;
  bool extraction_allowed = true;
  std::optional<std::string> producer;
  std::vector<ReaderPage> pages;  // page-tree order
};

// Fails with Malformed: "modern PDF load failed: {}", "no pages found",
// "page content decode failed: {}" or the content budget message.
Result<ReaderDocument, PdfBackendError> read_pdf_document(std::string_view bytes);

}  // namespace quarvel::pdf
