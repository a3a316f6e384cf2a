// The content-stream interpreter of the text scan: positioned text shown with Tj, painted
// rectangles, painted images, and whether the scan read the page exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// A rectangle in PDF user space, points: lower-left and upper-right corners.
struct PageArea {
  double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
};

// Where the page sits: its box in PDF user space and its index in the document.
struct PageFrame {
  double origin_x = 0;  // lower-left corner of the page box, points
  double origin_y = 0;
  Milli width = 612000;
  Milli height = 792000;
  std::uint32_t page_index = 0;
  // The part of the page a viewer shows (the CropBox clipped to the MediaBox); a glyph drawn
  // wholly outside it is not page text. None when the page's boxes are too odd for the scan to
  // tell, and then the scan reads no text of the page.
  std::optional<PageArea> visible = PageArea{};
};

enum class XObjectKind : unsigned char { Image, Other };

// No printable ASCII glyph of a font the scan reads text in is wider than this many ems, so a
// string of n glyphs reaches at most n times this and its size from where it starts.
inline constexpr double kMaxScanGlyphAdvanceEm = 1.1;

// How a font reads the printable ASCII bytes the scan takes text from. Only a font whose
// printable ASCII glyphs advance by at least 0 and at most kMaxScanGlyphAdvanceEm ems is of one
// of the first two kinds.
enum class FontKind : unsigned char {
  // A simple font with a Latin encoding that reads every printable ASCII byte as itself
  // (WinAnsiEncoding, MacRomanEncoding).
  AsciiIdentity,
  // StandardEncoding, named or built into a standard Latin font: as itself except the quote
  // (0x27, a right single quotation mark) and the grave accent (0x60, a left one).
  StandardEncoding,
  // Anything else: another encoding or /Differences, a ToUnicode map, a composite, Type3,
  // symbol or dingbat font, or a font the resources lack.
  Other,
};

// What the page's resources say of a name (without its slash): an XObject, a font. Unknown
// names are Other.
struct PageResources {
  std::function<XObjectKind(std::string_view name)> xobject;
  std::function<FontKind(std::string_view name)> font;
};

enum class ContentVerdict : unsigned char {
  Exact,             // every shown text and painted image was understood
  NeedsObjectModel,  // something the scan cannot read exactly; the page record is incomplete
  OverBudget,        // the document exceeds its processing budget
};

struct InterpretedPage {
  PdfPage page;
  ContentVerdict verdict = ContentVerdict::Exact;
};

// Interprets one page's content. The scan reads a page only where it can read it exactly:
// text is taken from Tj on literal strings of printable ASCII inside BT ... ET, in a font that
// reads those bytes as themselves, each string placed by BT or Td alone (not after another
// string, and not moved by Tm, T*, TD, a rise or a changed transformation matrix). Anything
// else that shows text (TJ, ' and ", hex strings, other bytes or fonts, XObjects that are not
// images), a string that may reach outside the page's visible part, character or word spacing
// or horizontal scaling, and rectangles painted under a changed matrix make the verdict
// NeedsObjectModel.
// Rectangles count only when a fill or stroke paints them (a clipping rectangle ended by n adds
// nothing). Text shown before any Tf reads in the default font, Helvetica in StandardEncoding.
InterpretedPage interpret_page_content(std::string_view stream, const PageFrame& frame,
                                       std::string_view input_sha256,
                                       const PageResources& resources, ContentBudget& budget);

}  // namespace quarvel::pdf
