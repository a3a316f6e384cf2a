// The content-stream interpreter of the text scan: positioned text shown with Tj, painted
// rectangles, painted images, and whether the scan read the page exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "pdf/page_records.h"

namespace quarvel::pdf {

// Content and dictionary bytes the scan may read for one document. Pages may share one content
// stream, so this bounds the work of a small file that names a large stream many times.
inline constexpr std::uint64_t kContentByteBudget = std::uint64_t{4} * kMaxPdfBytes;

// What one document may still cost; shared by every page of the document.
struct ContentBudget {
  std::uint64_t items = 0;  // text runs plus rectangles
  std::uint64_t bytes = 0;  // content and dictionary bytes read

  // Each returns false once the document goes over its budget.
  bool spend_item();
  bool spend_bytes(std::uint64_t n);
};

// Where the page sits: its box in PDF user space and its index in the document.
struct PageFrame {
  double origin_x = 0;  // lower-left corner of the page box, points
  double origin_y = 0;
  Milli width = 612000;
  Milli height = 792000;
  std::uint32_t page_index = 0;
};

enum class XObjectKind : unsigned char { Image, Other };
// Tells what the page's resource named `name` (without its slash) is; Other when unknown.
using XObjectLookup = std::function<XObjectKind(std::string_view name)>;

enum class ContentVerdict : unsigned char {
  Exact,             // every shown text and painted image was understood
  NeedsObjectModel,  // something the scan cannot read exactly; the page record is incomplete
  OverBudget,        // the document exceeds its processing budget
};

struct InterpretedPage {
  PdfPage page;
  ContentVerdict verdict = ContentVerdict::Exact;
};

// Interprets one page's content. Text is taken only from Tj on literal strings of printable
// ASCII inside BT ... ET; TJ, ' and ", hex strings, other bytes, and XObjects that are not
// images make the verdict NeedsObjectModel. Rectangles count only when a fill or stroke paints
// them (a clipping rectangle ended by n adds nothing).
InterpretedPage interpret_page_content(std::string_view stream, const PageFrame& frame,
                                       std::string_view input_sha256, const XObjectLookup& lookup,
                                       ContentBudget& budget);

}  // namespace quarvel::pdf
