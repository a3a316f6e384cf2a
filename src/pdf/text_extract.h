// The page interpreter of the object-model reader: follows text state, text matrices and the
// graphics state through a page's operators and collects its text lines, painted rectangles and
// image use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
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

// A page shows at most this many glyphs; the rest of its text is left out (`text_capped`).
inline constexpr std::uint64_t kMaxPageGlyphs = std::uint64_t{1} << 20;
// Nor does a page's text grow past this many bytes.
inline constexpr std::size_t kMaxPageTextBytes = std::size_t{16} << 20;
// Fonts named in `unmapped_fonts`; further ones only set `more_unmapped_fonts`.
inline constexpr std::size_t kMaxUnmappedFonts = 1024;

struct ExtractedPage {
  // One entry per text line, in the order the content stream draws them.
  std::vector<std::string> lines;
  // Some of the page's text was left out because it passed the extractor's limits.
  bool text_capped = false;
  std::vector<PaintedRect> rects;
  bool paints_image = false;
  // Resource names of fonts that showed codes without a Unicode mapping, in first-use order.
  std::vector<std::string> unmapped_fonts;
  // More fonts than `unmapped_fonts` holds showed such codes.
  bool more_unmapped_fonts = false;
};

class TextExtractor {
 public:
  // Glyphs placed outside this box are not page text. Without a box every glyph counts.
  void set_page_box(const PageBox& box);

  // Every operator except the ones the reader resolves against resources (Tf, Do, inline
  // images), which arrive through the calls below.
  void operation(std::string_view op, std::span<const PdfValue> operands);

  // Tf: `font` may be null when the resource is missing; a default font then decodes.
  void set_font(const Font* font, std::string name, double size);
  // A Form XObject: q, its matrix concatenated, ...; end_form is the matching Q.
  void begin_form(const Matrix& matrix);
  void end_form();
  // A path holds rectangles that the next paint or end-path operator decides on.
  bool has_pending_path() const { return !pending_rects_.empty(); }
  void paint_image() {
    if (hidden_at_ == 0) page_.paints_image = true;
  }
  // The marked content the last BDC opened belongs to a layer of optional content that is not
  // shown: nothing drawn until its EMC is page text.
  void hide_marked_content();

  // Bytes of replacement text (/ActualText) the extractor took since the last call, for the
  // document's allowance of it.
  std::uint64_t take_replacement_bytes() { return std::exchange(replacement_bytes_, 0); }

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
  // One glyph in default user space: where it starts and ends, its direction, font size and
  // the gap after it that counts as a word break.
  struct PlacedGlyph {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double dir_x = 1, dir_y = 0;
    double size = 0;
    double gap = 0;
  };
  void place(std::string_view text, const PlacedGlyph& glyph);
  void pass_over(const PlacedGlyph& glyph);
  // Marked content with /ActualText: its text stands for the glyphs shown inside it.
  void begin_actual_text(const PdfValue& properties);
  void extend_actual_text(const PlacedGlyph& glyph);
  void end_actual_text();
  bool on_page(const PlacedGlyph& glyph) const;
  // The text a glyph adds to the page: nothing for one that repeats the text of a cluster.
  std::string_view text_once(const Font& font, std::string_view text, const PlacedGlyph& glyph);
  void continue_word(const PlacedGlyph& glyph);
  void note_line_phrase(std::string_view text);
  bool replace_glyph_text(std::uint32_t i, std::string_view text);
  void note_unmapped_font();

  // One glyph of the line being collected. Positions are along the line from its origin.
  struct LineGlyph {
    std::uint32_t begin = 0, end = 0;  // its text in line_
    float start = 0, stop = 0;         // its extent
    float offset = 0;                  // its baseline's distance from the line's
    float gap = 0;                     // a wider gap after it is a word break
  };
  void add_glyph(std::string_view text, float start, float stop, float offset, float gap);
  void hide_unspaced_space(std::string_view text, double start, double end);
  bool attach_marks(std::string_view text, double start, double end, const PlacedGlyph& glyph);
  bool overprints(std::string_view text, float start, float offset, float size) const;
  void flush_line();
  bool shown_again();
  std::string_view glyph_text(std::uint32_t i) const {
    return std::string_view(line_.data() + glyphs_[i].begin, glyphs_[i].end - glyphs_[i].begin);
  }
  // Whether a gap between glyphs a and b, drawn one after the other, is a word break.
  bool breaks(float gap, const LineGlyph& a, const LineGlyph& b) const;
  bool breaks_between(const LineGlyph& left, const LineGlyph& right) const;
  void append_visual(std::size_t from, std::size_t to);
  void emit_pieces(bool mirror);
  bool drawn_right_to_left() const;
  void emit_drawn(bool mirror);
  void join_spaced_letters();
  // The line's glyphs in reading order, for a line drawn partly backwards.
  void arrange_line();
  // The line's glyphs in logical order, for a line holding right-to-left text.
  void reorder_line();
  void neutralize_extra_controls();

  std::optional<PageBox> page_box_;
  State state_;
  std::vector<State> saved_;
  std::uint64_t dropped_saves_ = 0;
  // The depth of saved states and of marked content at the start of each open form.
  struct FormMark {
    std::size_t saved = 0;
    std::uint64_t dropped = 0;
    std::uint64_t marked_depth = 0;
    std::uint64_t hidden_at = 0;
  };
  std::vector<FormMark> form_marks_;
  Matrix text_matrix_;
  Matrix line_matrix_;

  // Open marked-content sequences (BMC, BDC) and the outermost one that carries /ActualText.
  std::uint64_t marked_depth_ = 0;
  // The depth of the outermost one whose layer is not shown, 0 when none.
  std::uint64_t hidden_at_ = 0;
  struct ActualText {
    bool open = false;
    std::uint64_t depth = 0;  // marked_depth_ inside it
    std::string raw;          // the replacement as written, a PDF text string
    bool shown = false;       // a glyph was shown on the page inside it
    PlacedGlyph first, last, furthest;
  };
  ActualText actual_;
  std::uint64_t replacement_bytes_ = 0;

  // The line being collected, in default user space: its text in drawing order, word breaks
  // included, and its glyphs.
  std::string line_;
  std::vector<LineGlyph> glyphs_;
  bool in_line_ = false;
  bool glyphs_sorted_ = true;           // each glyph starts at or after the one before
  bool right_to_left_ = false;          // some glyph's text is right-to-left
  double origin_x_ = 0, origin_y_ = 0;  // where its first glyph starts
  double baseline_ = 0;                 // its baseline's distance from the origin
  double dir_x_ = 1, dir_y_ = 0;        // its direction
  double line_size_ = 0;                // its largest font size
  double end_x_ = 0, end_y_ = 0;        // where its last glyph ended
  double reach_ = 0;                    // the furthest a glyph ended along it so far
  // The furthest end along it of the glyphs without text since its last glyph with text
  // (-infinity when none), and where that is on the page.
  double passed_reach_ = -std::numeric_limits<double>::infinity();
  double passed_x_ = 0, passed_y_ = 0;
  double gap_ = 0;        // a gap wider than this is a word break
  double first_gap_ = 0;  // the word-break gap of its first glyph
  // The font size and baseline offset of its last glyph.
  double last_size_ = 0;
  double last_offset_ = 0;

  // An accent drawn as a glyph of its own is held until the next glyph shows whether it sits
  // on that letter; a letter drawn first takes an accent drawn over it afterwards.
  struct HeldAccent {
    bool active = false;
    std::string spacing;
    std::string_view combining;
    double start = 0, end = 0;  // its extent along the line
    double offset = 0, gap = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, size = 0;  // where it starts and ends on the page
  };
  void add_held_accent();
  void break_words(double x0, double y0, double size, double gap, double offset,
                   std::string_view text);
  HeldAccent held_;
  // Non-spacing marks at the end of the last glyph's text: where they start in line_ (kNoMarks
  // when there are none), and where each mark glyph's text starts.
  static constexpr std::uint32_t kNoMarks = 0xFFFFFFFF;
  std::uint32_t marks_from_ = kNoMarks;
  std::vector<std::uint32_t> mark_starts_;
  double marks_low_ = 0, marks_high_ = 0;  // their extent along the line
  std::string moved_marks_;
  double last_start_ = 0, last_end_ = 0;  // the last glyph's extent along the line

  // The last glyph's text when it has several characters, and its font.
  const Font* cluster_font_ = nullptr;
  std::string cluster_text_;
  // Phrases shown on the page, and the glyphs of the line being collected that carry one.
  std::unordered_set<std::string> phrases_;
  std::size_t phrase_bytes_ = 0;
  std::size_t phrase_moves_ = 0;
  std::vector<std::uint32_t> line_phrases_;
  // The page's last lines: where each starts, its direction, largest size and text.
  struct ShownLine {
    double x = 0, y = 0;
    double dir_x = 1, dir_y = 0;
    double size = 0;
    std::uint64_t text_hash = 0;
    std::size_t length = 0;
  };
  std::array<ShownLine, 64> shown_lines_{};
  std::size_t shown_count_ = 0;  // lines remembered in all, the latest at (count - 1) % 64

  std::uint64_t glyph_count_ = 0;  // glyphs shown on the page
  std::size_t text_bytes_ = 0;     // bytes of the page's finished lines
  std::string last_unmapped_font_;
  std::unordered_set<std::string> unmapped_names_;  // those in page_.unmapped_fonts

  // Scratch space of arrange_line and reorder_line, kept between lines.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> pieces_;
  // A stretch of the line: order_[from, to), the first of its glyphs drawn.
  struct Stretch {
    std::uint32_t first_drawn = 0, from = 0, to = 0;
  };
  std::vector<Stretch> stretches_;
  std::vector<std::uint32_t> codepoints_;
  std::vector<std::uint32_t> owners_;
  std::vector<std::uint32_t> types_;
  std::vector<std::uint32_t> brackets_;
  std::vector<signed char> levels_;
  std::vector<signed char> piece_levels_;
  std::vector<unsigned char> mirrored_;
  std::vector<unsigned char> glyph_flags_;
  std::vector<std::uint32_t> bracket_stack_;
  std::string reordered_;

  std::vector<PaintedRect> pending_rects_;
  std::string scratch_;  // decoded text of the glyph being placed
  ExtractedPage page_;
};

}  // namespace quarvel::pdf
