// The page interpreter of the object-model reader: follows text state, text matrices and the
// graphics state through a page's operators and collects its text lines, painted rectangles and
// image use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/fonts.h"
#include "pdf/pdf_value.h"

namespace quarvel::pdf {

// An affine map [a b c d e f]: (x, y) -> (a x + c y + e, b x + d y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// `first` applied, then `second`.
Matrix concat(const Matrix& first, const Matrix& second);

// A painted rectangle in default user space (y up): the bounding box of the transformed "re".
struct PaintedRect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The page's visible area in default user space (y up): its CropBox, else its MediaBox.
struct PageBox {
  double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
};

struct ExtractedPage {
  // One entry per text line, in the order the content stream draws them.
  std::vector<std::string> lines;
  // Some of the page's text was left out because it passed the extractor's limits.
  bool text_capped = false;
  std::vector<PaintedRect> rects;
  bool paints_image = false;
  // Resource names of fonts that showed codes without a Unicode mapping, in first-use order.
  std::vector<std::string> unmapped_fonts;
};

class TextExtractor {
 public:
  // Glyphs placed outside this box are not page text.
  void set_page_box(const PageBox& box) { page_box_ = box; }

  // Every operator except the ones the reader resolves against resources (Tf, Do, inline
  // images), which arrive through the calls below.
  void operation(std::string_view op, std::span<const PdfValue> operands);

  // Tf: `font` may be null when the resource is missing; a default font then decodes.
  void set_font(const Font* font, std::string name, double size);
  // A Form XObject: q, its matrix concatenated, ...; end_form is the matching Q.
  void begin_form(const Matrix& matrix);
  void end_form();
  void paint_image() { page_.paints_image = true; }

  // Lines plus painted rectangles so far, for the processing budget.
  // Rectangles not yet painted count too, so that millions of them cannot pile up unseen.
  std::uint64_t item_count() const {
    return page_.lines.size() + page_.rects.size() + pending_rects_.size() + 1;
  }

  ExtractedPage finish();

 private:
  struct State {
    Matrix ctm;
    const Font* font = nullptr;
    std::string font_name;
    double font_size = 0;
    double char_spacing = 0;
    double word_spacing = 0;
    double scale = 1;  // Tz / 100
    double leading = 0;
    double rise = 0;
  };

  void show(std::string_view bytes);
  void adjust(double thousandths);
  void next_line(double tx, double ty);
  // One glyph in device space: where it starts and ends, its direction, font size and the
  // gap after it that counts as a word break.
  struct PlacedGlyph {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double dir_x = 1, dir_y = 0;
    double size = 0;
    double gap = 0;
  };
  void place(std::string_view text, const PlacedGlyph& glyph);
  void flush_line();

  PageBox page_box_;
  State state_;
  std::vector<State> saved_;
  std::uint64_t dropped_saves_ = 0;
  // The depth of saved states at the start of each open form.
  std::vector<std::pair<std::size_t, std::uint64_t>> form_marks_;
  Matrix text_matrix_;
  Matrix line_matrix_;

  // The line being collected, in device space.
  std::string line_;
  bool in_line_ = false;
  double origin_x_ = 0, origin_y_ = 0;  // a point on its baseline
  double dir_x_ = 1, dir_y_ = 0;        // its direction
  double line_size_ = 0;                // its largest font size
  double end_x_ = 0, end_y_ = 0;        // where its last glyph ended
  double gap_ = 0;                      // a gap wider than this is a word break

  // An accent drawn as a glyph of its own is held until the next glyph shows whether it sits
  // on that letter; a letter drawn first takes an accent drawn over it afterwards.
  struct HeldAccent {
    bool active = false;
    std::string spacing;
    std::string_view combining;
    double start = 0, end = 0;  // its extent along the line
  };
  HeldAccent held_;
  double last_start_ = 0, last_end_ = 0;  // the last glyph's extent along the line
  std::size_t last_glyph_at_ = 0;         // where its text starts in line_

  std::vector<PaintedRect> pending_rects_;
  std::string scratch_;  // decoded text of the glyph being placed
  ExtractedPage page_;
};

}  // namespace quarvel::pdf
