// The one adapter over qpdf: loads a PDF from memory, walks its page tree and runs each page's
// content streams, with the fonts and Form XObjects they use and the appearance streams of its
// visible annotations, through the text extractor.
#pragma once

#include <functional>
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
// Page-tree levels followed; a deeper tree is refused.
inline constexpr std::size_t kMaxPageTreeDepth = 30'000;
// Values (numbers, names, strings, references, ...) one object may make the reader build; the
// largest parts of a bigger object are read as null, and an object that is still too big is
// left out whole.
inline constexpr std::uint64_t kMaxObjectValues = 150'000;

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
  // Times the file was opened (its cross-reference table parsed): once, unless the reader had
  // to let go of what it held to read on.
  std::size_t openings = 1;
};

// Receives each page as soon as it is read, in page-tree order.
using ReaderPageSink = std::function<void(ReaderPage&&)>;

// Fails with Malformed: "modern PDF load failed: {}", "no pages found",
// "page content decode failed: {}", the content budget message or, for a document of more than
// kMaxDocumentPages pages, kTooManyPagesMessage.
Result<ReaderDocument, PdfBackendError> read_pdf_document(std::string_view bytes);

// The same, but every page goes to `on_page` instead of into the result, so that a caller that
// turns pages into records as they come never holds the whole document's text twice.
Result<ReaderDocument, PdfBackendError> read_pdf_document(std::string_view bytes,
                                                          const ReaderPageSink& on_page);

}  // namespace quarvel::pdf
