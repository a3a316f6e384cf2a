#include "pdf/text_extract.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "model/unicode.h"
#include "pdf/encoding_tables.h"
#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

// Deeper q nesting than this is counted, not stored, so a stream of q operators cannot grow
// the saved-state stack without bound.
constexpr std::size_t kMaxSavedStates = 1024;
// A glyph whose baseline lies farther than this fraction of the font size from the line's
// baseline starts a new line.
constexpr double kLineBreakFraction = 0.5;
// A gap wider than this fraction of the font size, as drawn, is a word break.
constexpr double kWordGapFraction = 0.1;
// Between glyphs of different sizes, or on baselines more than kBaselineShift points apart, a gap
// of this fraction of the word-break gap of the line's first glyph is a word break.
constexpr double kRestyledGapFraction = 0.3;
constexpr double kBaselineShift = 0.5;
// A glyph that starts within this fraction of the font size of an earlier glyph with the same
// text, on a baseline within kOverprintOffset of that glyph's, draws it again (fake bold, a
// shadow): it adds nothing.
constexpr double kOverprintShift = 0.1;
constexpr double kOverprintOffset = 0.2;
// Earlier glyphs compared with a glyph that may draw one of them again.
constexpr std::size_t kOverprintWindow = 16;
// Open brackets awaiting their partner while a line is put into logical order; the pairing stops
// at a deeper nesting, as the bidirectional algorithm's own does.
constexpr std::size_t kMaxBracketDepth = 63;
// Explicit embeddings, overrides and isolates a line keeps (the deepest nesting the
// bidirectional algorithm honours); further ones count as neutral characters. The library's
// cost grows with the square of their number.
constexpr std::size_t kMaxDirectionControls = 125;
// A glyph covered by others along more than this fraction of its width overlaps them.
constexpr float kOverlapFraction = 0.3f;
// Parts of a line set farther apart than this many word-break gaps are separate stretches.
constexpr float kStretchGap = 30;
// Letters set apart by more than this fraction of the font size are not one letter-spaced word.
constexpr float kSpacedLetterLimit = 0.4f;
// A non-spacing mark drawn within this fraction of the font size of the glyph before it belongs
// to that glyph, unless it turns out to sit within kMarkOnBase of the size on the glyph after it.
constexpr double kMarkReach = 0.5;
constexpr double kMarkOnBase = 0.2;
// A line that starts with at most kMarkGlyphs glyphs at most kMarkSize of the size of the glyph
// after them, raised kMarkRaise of its size or more above it, starts with a footnote mark: its
// baseline is that of the glyph after them.
constexpr std::size_t kMarkGlyphs = 3;
constexpr double kMarkSize = 0.8;
constexpr double kMarkRaise = 0.25;
// A word larger than the footnote sign before it, on a baseline more than kBaselineShift points
// lower, comes down from that raised sign (a footnote number set before its note): a word
// break, even where the sign's box reaches up to kMarkOverlap of the size into the word's.
constexpr double kMarkOverlap = 0.1;
// A word break among the pieces of a line being rearranged.
constexpr std::uint32_t kBreak = std::numeric_limits<std::uint32_t>::max();
// A glyph's text of at least this many bytes with a space inside is a phrase, not what one
// glyph draws: a producer that maps the first glyph of a line to the whole line's text.
constexpr std::size_t kMinPhraseBytes = 12;
// Phrases of the line being collected that a longer one may still replace.
constexpr std::size_t kMaxLinePhrases = 8;
// Bytes of the phrases a page remembers; later ones are shown as they come.
constexpr std::size_t kMaxPhraseBytes = std::size_t{1} << 20;
// Glyphs a page's phrase replacements may move along their line in all; past this a longer
// phrase is shown beside the shorter one.
constexpr std::size_t kMaxPhraseMoves = std::size_t{1} << 22;

Matrix translation(double tx, double ty) {
  return Matrix{1, 0, 0, 1, tx, ty};
}

bool finite(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

void apply(const Matrix& m, double x, double y, double& out_x, double& out_y) {
  out_x = m.a * x + m.c * y + m.e;
  out_y = m.b * x + m.d * y + m.f;
}

double linear_norm(const Matrix& m, double x, double y) {
  return std::hypot(m.a * x + m.c * y, m.b * x + m.d * y);
}

// The last `count` (at most 6) numbers of the operands, in order; empty when there are fewer.
struct Numbers {
  std::array<double, 6> values{};
  bool found = false;
  bool empty() const { return !found; }
  double operator[](std::size_t i) const { return values[i]; }
};

Numbers last_numbers(std::span<const PdfValue> operands, std::size_t count) {
  Numbers numbers;
  std::size_t taken = 0;
  for (auto it = operands.rbegin(); it != operands.rend() && taken < count; ++it) {
    if (it->is_number()) numbers.values[count - ++taken] = it->number;
  }
  numbers.found = taken == count;
  return numbers;
}

const PdfValue* last_of(std::span<const PdfValue> operands, PdfValue::Kind kind) {
  for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
    if (it->kind == kind) return &*it;
  }
  return nullptr;
}

Matrix matrix_of(const Numbers& n) {
  return Matrix{n[0], n[1], n[2], n[3], n[4], n[5]};
}

bool is_paint(std::string_view op) {
  return op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "S" || op == "s";
}

// The fewest bytes of UTF-8 a text string of these bytes decodes to: a UTF-16 code unit gives
// at least one, a byte of UTF-8 or of PDFDocEncoding at least one.
std::size_t least_decoded_size(std::string_view raw) {
  if (raw.starts_with("\xFE\xFF")) return (raw.size() - 2) / 2;
  if (raw.starts_with("\xEF\xBB\xBF")) return raw.size() - 3;
  return raw.size();
}

// Shown text enters a line without control characters; tabs and line ends become spaces.
void append_text(std::string& line, std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\t' || u == '\n' || u == '\r') {
      line.push_back(' ');
    } else if (u >= 0x20 && u != 0x7F) {
      line.push_back(c);
    }
  }
}

std::optional<std::string_view> combining_mark(std::string_view text) {
  // Every accent is "`" or a two-byte character from U+0080 to U+02FF.
  const bool candidate =
      text == "`" || (text.size() == 2 && (static_cast<unsigned char>(text[0]) == 0xC2 ||
                                           static_cast<unsigned char>(text[0]) == 0xCB));
  if (!candidate) return std::nullopt;
  for (const tables::Accent& accent : tables::kAccents) {
    if (accent.spacing == text) return accent.combining;
  }
  return std::nullopt;
}

// The character Unicode composes a letter and a combining mark to, if any.
std::optional<std::string_view> composed(std::string_view letter, std::string_view mark) {
  // Every composable letter is one character of at most two bytes.
  if (letter.empty() || letter.size() > 2) return std::nullopt;
  char pair[8];
  if (letter.size() + mark.size() > sizeof pair) return std::nullopt;
  std::copy(letter.begin(), letter.end(), pair);
  std::copy(mark.begin(), mark.end(), pair + letter.size());
  const std::string_view key(pair, letter.size() + mark.size());
  const auto it = std::lower_bound(
      tables::kCompositions.begin(), tables::kCompositions.end(), key,
      [](const tables::Composition& entry, std::string_view k) { return entry.pair < k; });
  if (it != tables::kCompositions.end() && it->pair == key) return it->composed;
  return std::nullopt;
}

// A letter with a combining mark: the composed character where Unicode has one.
std::string compose(std::string_view letter, std::string_view mark) {
  if (const auto one = composed(letter, mark)) return std::string(*one);
  return std::string(letter) + std::string(mark);
}

// Positions of a line's glyphs are kept as floats: finite, and far inside their range, so that
// differences of them are finite too.
float along(double value) {
  constexpr double kLimit = 1e30;
  if (std::isnan(value)) return 0;
  return static_cast<float>(std::clamp(value, -kLimit, kLimit));
}

// Whether a glyph's text holds a right-to-left letter (Hebrew, Arabic, Syriac, ...).
bool has_right_to_left(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Right-to-left letters start at U+0590; everything below is one or two bytes up to 0xD5.
    if (static_cast<unsigned char>(text[pos]) < 0xD6) {
      ++pos;
      continue;
    }
    const model::Utf8Step step = model::decode_utf8(text, pos);
    const FriBidiCharType type = fribidi_get_bidi_type(step.scalar);
    if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) return true;
    pos += step.length;
  }
  return false;
}

// Whether the text starts with a letter of a script that a shaper draws as clusters of several
// glyphs, giving a cluster's text to one of them and none to the others: the Indic scripts,
// Sinhala, Thai, Lao, Tibetan, Myanmar, Khmer and their extensions, Balinese, Javanese.
bool shaped_in_clusters(std::string_view text) {
  // All of them lie at U+0900 and above: three bytes from 0xE0 on.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0xE0) return false;
  const model::Utf8Step step = model::decode_utf8(text, 0);
  const char32_t c = step.scalar;
  return (c >= 0x0900 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x17FF) || (c >= 0x19E0 && c <= 0x19FF) ||
         (c >= 0x1B00 && c <= 0x1B7F) || (c >= 0xA980 && c <= 0xA9FF) ||
         (c >= 0xAA60 && c <= 0xAA7F);
}

// Whether the text starts with a non-spacing mark of a script shaped in clusters: a vowel sign,
// or a subscript consonant drawn as a glyph of its own (a Khmer coeng or a Myanmar stacker and
// the letter under it). It belongs to the letter it is drawn with.
bool cluster_mark(std::string_view text) {
  if (!shaped_in_clusters(text)) return false;
  const model::Utf8Step step = model::decode_utf8(text, 0);
  return step.valid && fribidi_get_bidi_type(step.scalar) == FRIBIDI_TYPE_NSM;
}

// Whether the text is one or more non-spacing combining marks and nothing else.
bool nonspacing_marks(std::string_view text) {
  // Every non-spacing mark lies at U+0300 or above, two bytes or more from 0xCC on.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0xCC) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const model::Utf8Step step = model::decode_utf8(text, pos);
    if (!step.valid || fribidi_get_bidi_type(step.scalar) != FRIBIDI_TYPE_NSM) return false;
    pos += step.length;
  }
  return true;
}

// Whether the text starts with an Arabic-Indic or extended Arabic-Indic (Persian) digit,
// U+0660 to U+0669 and U+06F0 to U+06F9.
bool arabic_digit(std::string_view text) {
  if (text.size() < 2) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const auto trail = static_cast<unsigned char>(text[1]);
  return (lead == 0xD9 && trail >= 0xA0 && trail <= 0xA9) ||
         (lead == 0xDB && trail >= 0xB0 && trail <= 0xB9);
}

bool multi_character(std::string_view text) {
  return text.size() > 1 && model::decode_utf8(text, 0).length < text.size();
}

bool is_phrase(std::string_view text) {
  if (text.size() < kMinPhraseBytes) return false;
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first != std::string_view::npos && text.find(' ', first) < last;
}

bool all_spaces(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Whether two extents along the line overlap by at least 30% of the narrower one.
bool overlaps(double start_a, double end_a, double start_b, double end_b) {
  const double low = std::max(std::min(start_a, end_a), std::min(start_b, end_b));
  const double high = std::min(std::max(start_a, end_a), std::max(start_b, end_b));
  const double narrower = std::min(std::fabs(end_a - start_a), std::fabs(end_b - start_b));
  return high >= low && high - low >= 0.3 * narrower;
}

// Whether the text is a footnote sign: digits, an asterisk, a dagger, a section or paragraph
// sign, or superscript digits.
bool footnote_sign(std::string_view text) {
  static constexpr std::string_view kSigns[] = {"*",      "\u2020", "\u2021", "\u00A7", "\u00B6",
                                                "\u00B9", "\u00B2", "\u00B3", "\u2070"};
  if (text.empty()) return false;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  // U+2074 to U+2079, superscript four to nine.
  const bool superscript = text.size() == 3 && static_cast<unsigned char>(text[0]) == 0xE2 &&
                           static_cast<unsigned char>(text[1]) == 0x81 &&
                           static_cast<unsigned char>(text[2]) >= 0xB4 &&
                           static_cast<unsigned char>(text[2]) <= 0xB9;
  return superscript || std::find(std::begin(kSigns), std::end(kSigns), text) != std::end(kSigns);
}

// Whether the text starts as a word does: with a letter of the ASCII range or any character
// beyond it.
bool starts_word(std::string_view text) {
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  return c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether a glyph with `text` of `size` on a baseline `offset` up from the line's origin comes
// down from a footnote sign raised above it and set smaller: the note the sign stands before.
// (`size` may also be any measure proportional to the size.) A letter or a sign raised within
// a word, as in a logo or a fraction, is no footnote sign.
bool steps_down(std::string_view raised_text, double raised_size, double raised_offset,
                std::string_view text, double size, double offset) {
  return size > raised_size * (1 + 1e-3) && offset < raised_offset - kBaselineShift &&
         footnote_sign(raised_text) && starts_word(text);
}

// Decodes text shown before any Tf or with a font the resources lack: built once, read only.
const Font& default_font() {
  static const Font font = [] {
    FontDescription helvetica;
    helvetica.subtype = "Type1";
    helvetica.base_font = "Helvetica";
    return build_font(helvetica);
  }();
  return font;
}

}  // namespace

Matrix concat(const Matrix& first, const Matrix& second) {
  return Matrix{first.a * second.a + first.b * second.c,
                first.a * second.b + first.b * second.d,
                first.c * second.a + first.d * second.c,
                first.c * second.b + first.d * second.d,
                first.e * second.a + first.f * second.c + second.e,
                first.e * second.b + first.f * second.d + second.f};
}

void TextExtractor::set_font(const Font* font, std::string name, double size) {
  state_.font = font;
  state_.font_name = std::move(name);
  state_.font_size = std::isfinite(size) ? size : 0;
}

void TextExtractor::begin_form(const Matrix& matrix) {
  operation("q", {});
  form_marks_.push_back({saved_.size(), dropped_saves_, marked_depth_, hidden_at_});
  if (finite(matrix)) state_.ctm = concat(matrix, state_.ctm);
}

// Restores the state from before the form, also when its content left q operators or marked
// content unmatched.
void TextExtractor::end_form() {
  if (!form_marks_.empty()) {
    const FormMark mark = form_marks_.back();
    form_marks_.pop_back();
    while (saved_.size() > mark.saved || dropped_saves_ > mark.dropped) operation("Q", {});
    if (actual_.open && actual_.depth > mark.marked_depth) end_actual_text();
    marked_depth_ = std::min(marked_depth_, mark.marked_depth);
    hidden_at_ = mark.hidden_at;
  }
  operation("Q", {});
}

void TextExtractor::hide_marked_content() {
  if (marked_depth_ > 0 && hidden_at_ == 0) hidden_at_ = marked_depth_;
}

void TextExtractor::operation(std::string_view op, std::span<const PdfValue> operands) {
  if (op.empty()) return;
  switch (op[0]) {
    case 'q':
      if (op != "q") return;
      if (saved_.size() < kMaxSavedStates) {
        saved_.push_back(state_);
      } else {
        ++dropped_saves_;
      }
      return;
    case 'Q':
      if (op != "Q") return;
      if (dropped_saves_ > 0) {
        --dropped_saves_;
      } else if (!saved_.empty()) {
        state_ = saved_.back();
        saved_.pop_back();
      }
      return;
    default:
      break;
  }
  if (op == "cm") {
    const auto n = last_numbers(operands, 6);
    if (!n.empty() && finite(matrix_of(n))) state_.ctm = concat(matrix_of(n), state_.ctm);
  } else if (op == "BT") {
    text_matrix_ = line_matrix_ = Matrix{};
  } else if (op == "Tm") {
    const auto n = last_numbers(operands, 6);
    if (!n.empty() && finite(matrix_of(n))) text_matrix_ = line_matrix_ = matrix_of(n);
  } else if (op == "Td" || op == "TD") {
    const auto n = last_numbers(operands, 2);
    if (n.empty()) return;
    if (op == "TD") state_.leading = -n[1];
    next_line(n[0], n[1]);
  } else if (op == "T*") {
    next_line(0, -state_.leading);
  } else if (op == "Tc" || op == "Tw" || op == "Tz" || op == "TL" || op == "Ts") {
    const auto n = last_numbers(operands, 1);
    if (n.empty() || !std::isfinite(n[0])) return;
    if (op == "Tc") state_.char_spacing = n[0];
    if (op == "Tw") state_.word_spacing = n[0];
    if (op == "Tz") state_.scale = n[0] / 100;
    if (op == "TL") state_.leading = n[0];
    if (op == "Ts") state_.rise = n[0];
  } else if (op == "Tj" || op == "'" || op == "\"") {
    if (op == "\"") {
      const auto n = last_numbers(operands, 2);
      if (!n.empty()) {
        state_.word_spacing = std::isfinite(n[0]) ? n[0] : 0;
        state_.char_spacing = std::isfinite(n[1]) ? n[1] : 0;
      }
    }
    if (op != "Tj") next_line(0, -state_.leading);
    if (const PdfValue* text = last_of(operands, PdfValue::Kind::String)) show(text->text);
  } else if (op == "TJ") {
    const PdfValue* array = last_of(operands, PdfValue::Kind::Array);
    if (array == nullptr) return;
    for (const PdfValue& item : array->items) {
      if (item.is_string()) show(item.text);
      if (item.is_number()) adjust(item.number);
    }
  } else if (op == "BMC" || op == "BDC") {
    ++marked_depth_;
    const PdfValue* properties = op == "BDC" ? last_of(operands, PdfValue::Kind::Other) : nullptr;
    if (properties != nullptr && !actual_.open) begin_actual_text(*properties);
  } else if (op == "EMC") {
    if (actual_.open && marked_depth_ == actual_.depth) end_actual_text();
    if (marked_depth_ == hidden_at_) hidden_at_ = 0;
    if (marked_depth_ > 0) --marked_depth_;
  } else if (op == "re") {
    const auto n = last_numbers(operands, 4);
    if (n.empty()) return;
    // The rectangle's corners in default user space; its box is their bounding box.
    double xs[4], ys[4];
    apply(state_.ctm, n[0], n[1], xs[0], ys[0]);
    apply(state_.ctm, n[0] + n[2], n[1], xs[1], ys[1]);
    apply(state_.ctm, n[0], n[1] + n[3], xs[2], ys[2]);
    apply(state_.ctm, n[0] + n[2], n[1] + n[3], xs[3], ys[3]);
    const double x0 = std::fmin(std::fmin(xs[0], xs[1]), std::fmin(xs[2], xs[3]));
    const double x1 = std::fmax(std::fmax(xs[0], xs[1]), std::fmax(xs[2], xs[3]));
    const double y0 = std::fmin(std::fmin(ys[0], ys[1]), std::fmin(ys[2], ys[3]));
    const double y1 = std::fmax(std::fmax(ys[0], ys[1]), std::fmax(ys[2], ys[3]));
    pending_rects_.push_back({x0, y0, x1 - x0, y1 - y0});
  } else if (is_paint(op)) {
    if (hidden_at_ == 0) {
      page_.rects.insert(page_.rects.end(), pending_rects_.begin(), pending_rects_.end());
    }
    pending_rects_.clear();
  } else if (op == "n") {
    // The path only clipped (W n) or was discarded: nothing was drawn.
    pending_rects_.clear();
  }
}

void TextExtractor::next_line(double tx, double ty) {
  if (!std::isfinite(tx) || !std::isfinite(ty)) return;
  line_matrix_ = concat(translation(tx, ty), line_matrix_);
  text_matrix_ = line_matrix_;
}

void TextExtractor::adjust(double thousandths) {
  if (!std::isfinite(thousandths)) return;
  const Font& font = state_.font != nullptr ? *state_.font : default_font();
  const double shift = -thousandths / 1000 * state_.font_size;
  text_matrix_ = font.vertical ? concat(translation(0, shift), text_matrix_)
                               : concat(translation(shift * state_.scale, 0), text_matrix_);
}

void TextExtractor::set_page_box(const PageBox& box) {
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) ||
      !std::isfinite(box.y1)) {
    page_box_.reset();
    return;
  }
  page_box_ = PageBox{std::min(box.x0, box.x1), std::min(box.y0, box.y1), std::max(box.x0, box.x1),
                      std::max(box.y0, box.y1)};
}

void TextExtractor::show(std::string_view bytes) {
  const Font& font = state_.font != nullptr ? *state_.font : default_font();
  const double size = state_.font_size;
  GlyphView glyph;
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (glyph_count_ >= kMaxPageGlyphs || text_bytes_ + line_.size() > kMaxPageTextBytes) {
      page_.text_capped = true;
      return;
    }
    ++glyph_count_;
    pos = decode_next_glyph(font, bytes, pos, glyph, scratch_);
    const Matrix device = concat(text_matrix_, state_.ctm);
    PlacedGlyph placed;
    apply(device, 0, state_.rise, placed.x0, placed.y0);
    // The glyph ends where its own width ends; character and word spacing then open a gap
    // before the next one, which some producers use to set the space between words.
    const double spacing = state_.char_spacing + (glyph.word_space ? state_.word_spacing : 0);
    const Matrix advance = font.vertical ? translation(0, -glyph.advance * size)
                                         : translation(glyph.advance * size * state_.scale, 0);
    apply(concat(concat(advance, text_matrix_), state_.ctm), 0, state_.rise, placed.x1, placed.y1);
    const Matrix spaced = font.vertical
                              ? translation(0, -glyph.advance * size + spacing)
                              : translation((glyph.advance * size + spacing) * state_.scale, 0);
    text_matrix_ = concat(spaced, text_matrix_);
    if (!finite(text_matrix_)) text_matrix_ = Matrix{};

    // Horizontal text runs along the text space x axis, vertical text down its y axis. The
    // word-break gap is a fraction of the font size as drawn along the line.
    const double em = std::fabs(size) * font.em;
    if (font.vertical) {
      placed.dir_x = -device.c, placed.dir_y = -device.d;
      placed.size = em * linear_norm(device, 1, 0);
      placed.gap = kWordGapFraction * em * linear_norm(device, 0, 1);
    } else {
      placed.dir_x = device.a, placed.dir_y = device.b;
      placed.size = em * linear_norm(device, 0, 1);
      placed.gap = kWordGapFraction * em * std::fabs(state_.scale) * linear_norm(device, 1, 0);
    }
    if (hidden_at_ != 0) continue;  // drawn in a layer that is not shown
    if (actual_.open) {
      extend_actual_text(placed);
    } else {
      if (!glyph.mapped) note_unmapped_font();
      const std::string_view text = text_once(font, glyph.text, placed);
      if (text.empty() && !glyph.text.empty()) {
        continue_word(placed);
      } else {
        place(text, placed);
        if (is_phrase(text)) note_line_phrase(text);
      }
    }
  }
}

void TextExtractor::begin_actual_text(const PdfValue& properties) {
  for (std::size_t i = 0; i + 1 < properties.items.size(); i += 2) {
    if (properties.items[i].text != "ActualText" || !properties.items[i + 1].is_string()) continue;
    actual_.open = true;
    actual_.depth = marked_depth_;
    actual_.shown = false;
    // Kept as written: it is decoded only if the span shows a glyph and the page has room for
    // it, so that spans of replacement text the page cannot take cost no more than a copy.
    actual_.raw = properties.items[i + 1].text;
    replacement_bytes_ += actual_.raw.size();
    return;
  }
}

void TextExtractor::extend_actual_text(const PlacedGlyph& glyph) {
  if (!std::isfinite(glyph.x0) || !std::isfinite(glyph.y0) || !std::isfinite(glyph.x1) ||
      !std::isfinite(glyph.y1) || !std::isfinite(glyph.size) || !on_page(glyph)) {
    return;
  }
  if (!actual_.shown) actual_.first = actual_.furthest = glyph;
  actual_.last = glyph;
  actual_.shown = true;
  // A cluster's glyphs need not be drawn from left to right (a subscript drawn after the vowel
  // beside it): the span reaches as far as any of them.
  const PlacedGlyph& first = actual_.first;
  const auto ahead = [&](const PlacedGlyph& g) {
    return std::isfinite(g.x1) && std::isfinite(g.y1)
               ? (g.x1 - first.x0) * first.dir_x + (g.y1 - first.y0) * first.dir_y
               : -std::numeric_limits<double>::infinity();
  };
  if (ahead(glyph) > ahead(actual_.furthest)) actual_.furthest = glyph;
}

// The glyphs shown inside the span give way to its replacement text, placed from where the
// first of them starts to where the last ends. A span that showed nothing on the page adds
// nothing.
void TextExtractor::end_actual_text() {
  actual_.open = false;
  if (!actual_.shown) return;
  const std::size_t room =
      kMaxPageTextBytes - std::min(kMaxPageTextBytes, text_bytes_ + line_.size());
  if (least_decoded_size(actual_.raw) > room) {
    page_.text_capped = true;
    return;
  }
  // One line of text: line breaks and other controls in the replacement become spaces.
  std::string text = decode_pdf_text_string(actual_.raw);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  if (text.empty()) return;
  if (text.size() > room) {
    page_.text_capped = true;
    return;
  }
  // It ends where its furthest glyph ends, unless the last one lies on another line.
  PlacedGlyph glyph = actual_.first;
  const double dx = actual_.last.x0 - glyph.x0, dy = actual_.last.y0 - glyph.y0;
  const double length = std::hypot(glyph.dir_x, glyph.dir_y);
  if (length > 0 &&
      std::fabs(dy * glyph.dir_x - dx * glyph.dir_y) / length <= kLineBreakFraction * glyph.size) {
    glyph.x1 = actual_.furthest.x1;
    glyph.y1 = actual_.furthest.y1;
  }
  place(text, glyph);
}

// Text that a font gives several glyphs of one cluster is shown once. Glyphs drawn one after
// the other with the same text of several characters, each starting where the one before ends,
// are one cluster; the later ones add nothing. A glyph whose text is a phrase carries the text
// of a whole line (one producer maps the first glyph it draws of each line to the line's text
// and the others to nothing, and keeps that text for the glyph wherever it is drawn again): on
// a page such a phrase is text once, and where a glyph of the same line carries a longer phrase
// that starts with it, the longer one takes its place.
std::string_view TextExtractor::text_once(const Font& font, std::string_view text,
                                          const PlacedGlyph& glyph) {
  const bool repeated = &font == cluster_font_ && !cluster_text_.empty() && text == cluster_text_ &&
                        in_line_ &&
                        std::hypot(glyph.x0 - end_x_, glyph.y0 - end_y_) <=
                            std::max(glyph.gap, kWordGapFraction * glyph.size);
  if (multi_character(text)) {
    cluster_font_ = &font;
    cluster_text_.assign(text);
  } else {
    cluster_font_ = nullptr;
    cluster_text_.clear();
  }
  if (repeated) return {};
  if (!is_phrase(text)) return text;
  if (phrases_.contains(std::string(text))) return {};
  if (phrase_bytes_ + text.size() > kMaxPhraseBytes) return text;
  phrases_.emplace(text);
  phrase_bytes_ += text.size();
  // A glyph of this line carrying a phrase it starts with, or one that starts with it.
  for (const std::uint32_t i : line_phrases_) {
    if (!in_line_ || i >= glyphs_.size()) continue;
    const std::string_view earlier = glyph_text(i);
    if (!is_phrase(earlier)) continue;
    if (earlier.size() > text.size() && earlier.starts_with(text)) return {};
    if (earlier.size() < text.size() && text.starts_with(earlier)) {
      return replace_glyph_text(i, text) ? std::string_view{} : text;
    }
  }
  return text;
}

// A glyph whose text was given already (by the glyph before it in its cluster, or as a phrase)
// is drawn as part of the word it stands in: the gap to the next glyph counts from its end.
void TextExtractor::continue_word(const PlacedGlyph& glyph) {
  if (!in_line_ || !std::isfinite(glyph.x1) || !std::isfinite(glyph.y1) || !on_page(glyph)) return;
  reach_ = std::max(reach_, (end_x_ - origin_x_) * dir_x_ + (end_y_ - origin_y_) * dir_y_);
  end_x_ = glyph.x1, end_y_ = glyph.y1;
  if (!glyphs_.empty() && glyphs_.back().end == line_.size()) {
    const double end = (glyph.x1 - origin_x_) * dir_x_ + (glyph.y1 - origin_y_) * dir_y_;
    glyphs_.back().stop = std::max(glyphs_.back().stop, along(end));
  }
}

// Remembers the glyph just added to the line when it carries `text`, a phrase. The entries are
// checked against the glyph's text where used, since the line may have been flushed since.
void TextExtractor::note_line_phrase(std::string_view text) {
  if (!in_line_ || glyphs_.empty()) return;
  const auto last = static_cast<std::uint32_t>(glyphs_.size() - 1);
  if (glyph_text(last) != text) return;
  if (line_phrases_.size() >= kMaxLinePhrases) line_phrases_.erase(line_phrases_.begin());
  line_phrases_.push_back(last);
}

// Gives glyph i of the line the text `text`, moving the text of the glyphs after it; false when
// that would pass the page's limits.
bool TextExtractor::replace_glyph_text(std::uint32_t i, std::string_view text) {
  LineGlyph& glyph = glyphs_[i];
  const std::uint32_t old_end = glyph.end;
  const std::size_t old_size = old_end - glyph.begin;
  const std::size_t moves = glyphs_.size() - i;
  if (text_bytes_ + line_.size() - old_size + text.size() > kMaxPageTextBytes ||
      moves > kMaxPhraseMoves - phrase_moves_) {
    return false;
  }
  phrase_moves_ += moves;
  line_.replace(glyph.begin, old_size, text);
  const auto moved = [&](std::uint32_t at) {
    return static_cast<std::uint32_t>(at - old_size + text.size());
  };
  glyph.end = moved(old_end);
  for (std::size_t k = i + 1; k < glyphs_.size(); ++k) {
    if (glyphs_[k].begin >= old_end) glyphs_[k].begin = moved(glyphs_[k].begin);
    if (glyphs_[k].end >= old_end) glyphs_[k].end = moved(glyphs_[k].end);
  }
  if (marks_from_ != kNoMarks && marks_from_ >= old_end) {
    marks_from_ = moved(marks_from_);
    for (std::uint32_t& start : mark_starts_) start = moved(start);
  }
  return true;
}

void TextExtractor::note_unmapped_font() {
  if (state_.font_name == last_unmapped_font_ && !last_unmapped_font_.empty()) return;
  if (!unmapped_names_.contains(state_.font_name)) {
    if (page_.unmapped_fonts.size() < kMaxUnmappedFonts) {
      unmapped_names_.insert(state_.font_name);
      page_.unmapped_fonts.push_back(state_.font_name);
    } else {
      page_.more_unmapped_fonts = true;
    }
  }
  last_unmapped_font_ = state_.font_name;
}

// Whether the glyph, from its origin to the end of its advance, touches the page's box.
bool TextExtractor::on_page(const PlacedGlyph& glyph) const {
  if (!page_box_) return true;
  const double x1 = std::isfinite(glyph.x1) ? glyph.x1 : glyph.x0;
  const double y1 = std::isfinite(glyph.y1) ? glyph.y1 : glyph.y0;
  return std::max(glyph.x0, x1) >= page_box_->x0 && std::min(glyph.x0, x1) <= page_box_->x1 &&
         std::max(glyph.y0, y1) >= page_box_->y0 && std::min(glyph.y0, y1) <= page_box_->y1;
}

void TextExtractor::place(std::string_view text, const PlacedGlyph& glyph) {
  if (!std::isfinite(glyph.x0) || !std::isfinite(glyph.y0) || !std::isfinite(glyph.size)) return;
  if (text.empty()) {
    pass_over(glyph);
    return;
  }
  if (!on_page(glyph)) return;
  double dir_x = glyph.dir_x, dir_y = glyph.dir_y;
  const double length = std::hypot(dir_x, dir_y);
  if (length > 0 && std::isfinite(length)) {
    dir_x /= length, dir_y /= length;
  } else {
    dir_x = 1, dir_y = 0;
  }
  if (in_line_) {
    const double along_line = dir_x * dir_x_ + dir_y * dir_y_;
    const double off_x = glyph.x0 - origin_x_, off_y = glyph.y0 - origin_y_;
    const double off_baseline = dir_x_ * off_y - dir_y_ * off_x;
    if (along_line < 0.95 || std::fabs(off_baseline - baseline_) >
                                 kLineBreakFraction * std::max(glyph.size, line_size_)) {
      flush_line();
    } else if (std::fabs(off_baseline - last_offset_) > kBaselineShift &&
               (glyph.x0 - origin_x_) * dir_x_ + (glyph.y0 - origin_y_) * dir_y_ -
                       std::max(reach_,
                                (end_x_ - origin_x_) * dir_x_ + (end_y_ - origin_y_) * dir_y_) >
                   kStretchGap * std::max(gap_, glyph.gap)) {
      // Far ahead and on a baseline of its own: the text of a box beside this one, drawn in
      // turn with it, not the rest of this line.
      flush_line();
    } else if (glyphs_.size() <= kMarkGlyphs && glyph.size * kMarkSize >= line_size_ &&
               baseline_ - off_baseline >= kMarkRaise * glyph.size) {
      // The line's baseline is that of its text, not of a footnote mark raised before it.
      baseline_ = off_baseline;
    }
  }
  if (!in_line_) {
    in_line_ = true;
    line_.clear();
    glyphs_.clear();
    marks_from_ = kNoMarks;
    glyphs_sorted_ = true;
    right_to_left_ = false;
    origin_x_ = glyph.x0, origin_y_ = glyph.y0;
    baseline_ = 0;
    reach_ = -std::numeric_limits<double>::infinity();
    dir_x_ = dir_x, dir_y_ = dir_y;
    line_size_ = glyph.size;
    first_gap_ = glyph.gap;
  }
  const double start = (glyph.x0 - origin_x_) * dir_x_ + (glyph.y0 - origin_y_) * dir_y_;
  if (passed_reach_ > -std::numeric_limits<double>::infinity() &&
      (shaped_in_clusters(text) ||
       (!glyphs_.empty() &&
        shaped_in_clusters(glyph_text(static_cast<std::uint32_t>(glyphs_.size() - 1)))))) {
    // Glyphs without text next to a letter of a script shaped in clusters are the rest of a
    // cluster whose text another glyph carries: the gap counts from their end, and the glyph
    // before them reaches there.
    end_x_ = passed_x_, end_y_ = passed_y_;
    if (!glyphs_.empty()) glyphs_.back().stop = std::max(glyphs_.back().stop, along(passed_reach_));
  }
  passed_reach_ = -std::numeric_limits<double>::infinity();
  const double end = std::isfinite(glyph.x1) && std::isfinite(glyph.y1)
                         ? (glyph.x1 - origin_x_) * dir_x_ + (glyph.y1 - origin_y_) * dir_y_
                         : start;
  const double offset = dir_x_ * (glyph.y0 - origin_y_) - dir_y_ * (glyph.x0 - origin_x_);
  const auto mark = combining_mark(text);
  const bool nonspacing = !mark && (nonspacing_marks(text) || cluster_mark(text));
  const bool letter = !mark && !nonspacing && !text.empty() && text != " ";
  if (held_.active) {
    held_.active = false;
    if (letter && overlaps(held_.start, held_.end, start, end)) {
      break_words(glyph.x0, glyph.y0, glyph.size, glyph.gap, offset, text);
      last_start_ = std::min(start, held_.start), last_end_ = std::max(end, held_.end);
      add_glyph(compose(text, held_.combining), along(last_start_), along(last_end_), along(offset),
                along(glyph.gap));
      end_x_ = std::isfinite(glyph.x1) ? glyph.x1 : glyph.x0;
      end_y_ = std::isfinite(glyph.y1) ? glyph.y1 : glyph.y0;
      gap_ = glyph.gap;
      last_size_ = glyph.size;
      last_offset_ = offset;
      return;
    }
    add_held_accent();
  }
  if (mark && !glyphs_.empty() && glyphs_.back().end == line_.size() &&
      overlaps(last_start_, last_end_, start, end)) {
    // The mark joins the glyph drawn just before it, whose text ends the line.
    LineGlyph& base = glyphs_.back();
    const std::string_view base_text(line_.data() + base.begin, base.end - base.begin);
    if (const auto one = composed(base_text, *mark)) {
      line_.resize(base.begin);
      line_.append(*one);
    } else {
      line_.append(*mark);
    }
    base.end = static_cast<std::uint32_t>(line_.size());
    return;
  }
  if (nonspacing && attach_marks(text, start, end, glyph)) return;
  if (letter) hide_unspaced_space(text, start, end);
  // Glyphs without a width of their own (a font whose widths are unknown) are not compared:
  // drawn in one spot, they may still be different letters of a word.
  if (!mark && !text.empty() && std::fabs(end - start) > kOverprintShift * glyph.size &&
      overprints(text, along(start), along(offset), glyph.size)) {
    return;
  }
  // Right-to-left text drawn rightwards is drawn in visual order, each letter's marks just before
  // it: marks on the letter that follows, or drawn between it and the letter just beside it,
  // come after it; marks apart from it stand alone.
  moved_marks_.clear();
  if (letter && marks_from_ != kNoMarks && has_right_to_left(text)) {
    LineGlyph& last = glyphs_.back();
    const bool alone = marks_from_ == last.begin;
    const double reach = kMarkOnBase * glyph.size;
    // Between two letters set side by side, the marks can only be the second one's.
    const bool on_letter =
        (marks_high_ >= std::min(start, end) - reach &&
         marks_low_ <= std::max(start, end) + reach) ||
        (!alone && std::min(start, end) - last.stop <= std::max(glyph.gap, double{last.gap}));
    if (alone || start > last.start) {
      if (on_letter) {
        for (std::size_t k = mark_starts_.size(); k-- > 0;) {
          const std::uint32_t to = k + 1 < mark_starts_.size() ? mark_starts_[k + 1] : last.end;
          moved_marks_.append(line_, mark_starts_[k], to - mark_starts_[k]);
        }
        line_.resize(marks_from_);
        if (alone) {
          glyphs_.pop_back();
        } else {
          last.end = marks_from_;
        }
      } else if (!alone) {
        const LineGlyph marks{marks_from_,        last.end,    along(marks_low_),
                              along(marks_high_), last.offset, last.gap};
        last.end = marks_from_;
        glyphs_.push_back(marks);
      }
    }
  }
  if (mark) {
    // Whether a word break comes before it is known once it is known what it sits on.
    held_ = HeldAccent{true,
                       std::string(text),
                       *mark,
                       start,
                       end,
                       offset,
                       glyph.gap,
                       glyph.x0,
                       glyph.y0,
                       std::isfinite(glyph.x1) ? glyph.x1 : glyph.x0,
                       std::isfinite(glyph.y1) ? glyph.y1 : glyph.y0,
                       glyph.size};
    last_start_ = start, last_end_ = end;
    return;
  }
  break_words(glyph.x0, glyph.y0, glyph.size, glyph.gap, offset, text);
  if (!(text == " " && !line_.empty() && line_.back() == ' ')) {
    // Shown spaces next to a space already there add nothing.
    add_glyph(text, along(start), along(end), along(offset), along(glyph.gap));
    if (!glyphs_.empty() && glyphs_.back().end == line_.size()) {
      if (!moved_marks_.empty()) {
        line_.append(moved_marks_);
        glyphs_.back().end = static_cast<std::uint32_t>(line_.size());
      } else if (nonspacing) {
        // Marks standing alone, for now.
        marks_from_ = glyphs_.back().begin;
        mark_starts_.assign(1, marks_from_);
        marks_low_ = std::min(start, end), marks_high_ = std::max(start, end);
      }
    }
  }
  last_start_ = start, last_end_ = end;
  end_x_ = std::isfinite(glyph.x1) ? glyph.x1 : glyph.x0;
  end_y_ = std::isfinite(glyph.y1) ? glyph.y1 : glyph.y0;
  gap_ = glyph.gap;
  last_size_ = glyph.size;
  last_offset_ = offset;
}

// A glyph whose code maps to no text adds nothing to the line, yet the pen moved past it: the
// gap to the next glyph with text is measured from the glyph with text before it, so that a
// space whose code maps to nothing opens a word break. Next to a letter of a script shaped in
// clusters it is rather a part of a cluster (place()).
void TextExtractor::pass_over(const PlacedGlyph& glyph) {
  if (!in_line_ || !std::isfinite(glyph.x1) || !std::isfinite(glyph.y1) || !on_page(glyph)) return;
  const double end = (glyph.x1 - origin_x_) * dir_x_ + (glyph.y1 - origin_y_) * dir_y_;
  if (end > passed_reach_) passed_reach_ = end, passed_x_ = glyph.x1, passed_y_ = glyph.y1;
}

// A shaper draws an invisible character the font lacks (a zero-width non-joiner, a direction
// mark) as the font's space glyph without advancing: the next glyph is drawn over it. Such a
// space is no word break. Within right-to-left text it stands for the character it hides: a
// non-joiner between two letters, a mark of the text's direction elsewhere (it keeps the parts
// of a number such as "1.1.2" in the order they were set). It keeps no width, so that it stays
// between its neighbours when the line is put in order.
void TextExtractor::hide_unspaced_space(std::string_view text, double start, double end) {
  if (glyphs_.empty()) return;
  LineGlyph& space = glyphs_.back();
  if (space.end != line_.size() ||
      glyph_text(static_cast<std::uint32_t>(glyphs_.size() - 1)) != " ")
    return;
  const double middle = (static_cast<double>(space.start) + space.stop) / 2;
  if (!(space.stop > space.start) || std::min(start, end) > middle || std::max(start, end) < middle)
    return;
  const bool after_letter =
      glyphs_.size() >= 2 &&
      has_right_to_left(glyph_text(static_cast<std::uint32_t>(glyphs_.size() - 2)));
  const bool before_letter = has_right_to_left(text);
  if (!right_to_left_ && !before_letter) {
    // Between the parts of an Arabic-script number in a line without letters to set its
    // direction, it only goes: the number stays one word, as drawn.
    if (arabic_digit(text) ||
        (glyphs_.size() >= 2 &&
         arabic_digit(glyph_text(static_cast<std::uint32_t>(glyphs_.size() - 2))))) {
      line_.resize(space.begin);
      glyphs_.pop_back();
    }
    return;
  }
  line_.resize(space.begin);
  // U+200C zero width non-joiner, U+200F right-to-left mark.
  line_.append(after_letter && before_letter ? "\u200C" : "\u200F");
  space.end = static_cast<std::uint32_t>(line_.size());
  space.start = space.stop = along(std::min(start, end));
  right_to_left_ = true;
}

// Non-spacing marks (Arabic vowel signs, a combining accent) are part of their base letter's
// glyph text. A producer drawing in logical order draws them after their base, right-to-left
// text over the letter before it (up to kMarkReach of the size); one drawing right-to-left text
// in visual order draws them before it, and place() moves them on to the letter that follows.
// A mark a word gap after the glyph before it, or after a space, stands alone until a letter
// takes it. Returns whether the mark joined the glyph before it.
bool TextExtractor::attach_marks(std::string_view text, double start, double end,
                                 const PlacedGlyph& glyph) {
  const double reach = kMarkReach * glyph.size;
  if (glyphs_.empty() || glyphs_.back().end != line_.size() ||
      all_spaces(glyph_text(static_cast<std::uint32_t>(glyphs_.size() - 1)))) {
    return false;
  }
  // A row of marks (the pieces of a long accent) reaches as far as its last one.
  const LineGlyph& base = glyphs_.back();
  const double reached =
      marks_from_ == kNoMarks ? base.stop : std::max<double>(base.stop, marks_high_);
  // A script shaped in clusters has no mark of its own: a shaper may set a vowel sign's origin
  // a little past the end of its letter, whose ink it reaches back to.
  const double after = std::max({glyph.gap, static_cast<double>(base.gap),
                                 shaped_in_clusters(text) ? kMarkOnBase * glyph.size : 0.0});
  if (std::max(start, end) < base.start - reach || std::min(start, end) > reached + after) {
    return false;
  }
  if (marks_from_ == kNoMarks) {
    marks_from_ = static_cast<std::uint32_t>(line_.size());
    mark_starts_.clear();
    marks_low_ = std::min(start, end), marks_high_ = std::max(start, end);
  }
  marks_low_ = std::min(marks_low_, std::min(start, end));
  marks_high_ = std::max(marks_high_, std::max(start, end));
  mark_starts_.push_back(static_cast<std::uint32_t>(line_.size()));
  append_text(line_, text);
  glyphs_.back().end = static_cast<std::uint32_t>(line_.size());
  // A mark with a width of its own (a subscript consonant set after its letter) widens it.
  glyphs_.back().stop = std::max(glyphs_.back().stop, along(std::max(start, end)));
  // The next glyph's gap is measured from the mark, as from any glyph, or from its base where
  // the mark was pulled back behind it.
  reach_ = std::max(reach_, (end_x_ - origin_x_) * dir_x_ + (end_y_ - origin_y_) * dir_y_);
  end_x_ = std::isfinite(glyph.x1) ? glyph.x1 : glyph.x0;
  end_y_ = std::isfinite(glyph.y1) ? glyph.y1 : glyph.y0;
  return true;
}

// A word break before a glyph starting at (x0, y0) in default user space: a gap wider than the
// word-break gap after the last glyph, a narrower one where the size or the baseline changes.
void TextExtractor::break_words(double x0, double y0, double size, double gap, double offset,
                                std::string_view text) {
  if (line_.empty()) return;
  double forward = (x0 - end_x_) * dir_x_ + (y0 - end_y_) * dir_y_;
  // A glyph pulled back less than an em (a shaper's mark, a kerned dot) leaves no gap behind it:
  // moving on, the gap counts from the furthest end the line has reached.
  const double end_along = (end_x_ - origin_x_) * dir_x_ + (end_y_ - origin_y_) * dir_y_;
  reach_ = std::max(reach_, end_along);
  const double behind = reach_ - end_along;
  if (forward > 0 && behind > 0 && behind <= std::max(size, line_size_)) forward -= behind;
  // A jump backwards by more than an em (another column, overprinting) also separates words.
  const bool restyled = std::fabs(size - last_size_) > 1e-3 * size ||
                        std::fabs(offset - last_offset_) > kBaselineShift;
  const bool wide =
      forward > std::max(gap_, gap) || (restyled && forward >= kRestyledGapFraction * first_gap_) ||
      (steps_down(glyphs_.empty() ? std::string_view{}
                                  : glyph_text(static_cast<std::uint32_t>(glyphs_.size() - 1)),
                  last_size_, last_offset_, text, size, offset) &&
       forward >= -kMarkOverlap * size) ||
      forward < -std::max(size, line_size_);
  if (wide && line_.back() != ' ' && !text.starts_with(' ')) line_.push_back(' ');
  line_size_ = std::max(line_size_, size);
}

// The held accent sits on no letter: it is a glyph of its own.
void TextExtractor::add_held_accent() {
  break_words(held_.x0, held_.y0, held_.size, held_.gap, held_.offset, held_.spacing);
  add_glyph(held_.spacing, along(held_.start), along(held_.end), along(held_.offset),
            along(held_.gap));
  end_x_ = held_.x1, end_y_ = held_.y1;
  gap_ = held_.gap;
  last_size_ = held_.size;
  last_offset_ = held_.offset;
}

void TextExtractor::add_glyph(std::string_view text, float start, float stop, float offset,
                              float gap) {
  marks_from_ = kNoMarks;
  const std::size_t begin = line_.size();
  append_text(line_, text);
  if (line_.size() == begin) return;
  if (!glyphs_.empty() && start < glyphs_.back().start) glyphs_sorted_ = false;
  glyphs_.push_back(LineGlyph{static_cast<std::uint32_t>(begin),
                              static_cast<std::uint32_t>(line_.size()), start, stop, offset, gap});
  if (!right_to_left_) right_to_left_ = has_right_to_left(text);
}

bool TextExtractor::overprints(std::string_view text, float start, float offset, float size) const {
  if (glyphs_.empty()) return false;
  const float shift = static_cast<float>(kOverprintShift) * size;
  const float lift = static_cast<float>(kOverprintOffset) * size;
  const auto same = [&](const LineGlyph& earlier) {
    return std::fabs(earlier.start - start) < shift && std::fabs(earlier.offset - offset) < lift &&
           text == std::string_view(line_.data() + earlier.begin, earlier.end - earlier.begin);
  };
  std::size_t from = glyphs_.size() > kOverprintWindow ? glyphs_.size() - kOverprintWindow : 0;
  if (glyphs_sorted_) {
    // The glyphs run forward: the candidates start within `shift` of this one.
    if (start - glyphs_.back().start >= shift) return false;
    from = static_cast<std::size_t>(
        std::lower_bound(glyphs_.begin(), glyphs_.end(), start - shift,
                         [](const LineGlyph& g, float s) { return g.start <= s; }) -
        glyphs_.begin());
    const std::size_t to = std::min(glyphs_.size(), from + kOverprintWindow);
    for (std::size_t i = from; i < to && glyphs_[i].start < start + shift; ++i) {
      if (same(glyphs_[i])) return true;
    }
    return false;
  }
  for (std::size_t i = from; i < glyphs_.size(); ++i) {
    if (same(glyphs_[i])) return true;
  }
  return false;
}

void TextExtractor::flush_line() {
  passed_reach_ = -std::numeric_limits<double>::infinity();
  if (!in_line_) return;
  in_line_ = false;
  if (held_.active) add_held_accent();
  held_.active = false;
  if (line_.find_first_not_of(' ') != std::string::npos) {
    if (right_to_left_) {
      reorder_line();
    } else if (!glyphs_sorted_) {
      arrange_line();
    } else {
      join_spaced_letters();
    }
    if (!shown_again()) {
      text_bytes_ += line_.size();
      page_.lines.push_back(std::move(line_));
    }
  }
  line_.clear();
  glyphs_.clear();
  marks_from_ = kNoMarks;
}

// Whether the finished line repeats one the page showed shortly before, at the same spot in the
// same size and direction: a shadow or fake bold of a box of lines, drawn line by line before
// the lines themselves, which the glyph test of place() cannot see across lines. The line is
// remembered either way.
bool TextExtractor::shown_again() {
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (const char c : line_) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  const ShownLine line{origin_x_, origin_y_, dir_x_, dir_y_, line_size_, hash, line_.size()};
  bool again = false;
  for (std::size_t i = 0; i < std::min(shown_count_, shown_lines_.size()) && !again; ++i) {
    const ShownLine& other = shown_lines_[i];
    const double dx = line.x - other.x, dy = line.y - other.y;
    again = other.text_hash == line.text_hash && other.length == line.length &&
            std::fabs(line.size - other.size) <= kOverprintShift * line.size &&
            line.dir_x * other.dir_x + line.dir_y * other.dir_y > 0.95 &&
            std::fabs(dx * line.dir_x + dy * line.dir_y) < kOverprintShift * line.size &&
            std::fabs(dy * line.dir_x - dx * line.dir_y) < kOverprintOffset * line.size;
  }
  shown_lines_[shown_count_++ % shown_lines_.size()] = line;
  return again;
}

// A word break between two glyphs that stand side by side, the left one first: the rule of
// place(), measured on the line's glyphs.
bool TextExtractor::breaks_between(const LineGlyph& left, const LineGlyph& right) const {
  return breaks(right.start - left.stop, left, right);
}

bool TextExtractor::breaks(float gap, const LineGlyph& a, const LineGlyph& b) const {
  const bool restyled = std::fabs(b.gap - a.gap) > 1e-3f * std::fabs(b.gap) ||
                        std::fabs(b.offset - a.offset) > static_cast<float>(kBaselineShift);
  // The word-break gaps stand for the sizes: both are the same fraction of them.
  return gap > std::max(a.gap, b.gap) ||
         (restyled && gap >= static_cast<float>(kRestyledGapFraction) * glyphs_.front().gap) ||
         (steps_down(std::string_view(line_.data() + a.begin, a.end - a.begin), a.gap, a.offset,
                     std::string_view(line_.data() + b.begin, b.end - b.begin), b.gap, b.offset) &&
          gap >= -static_cast<float>(kMarkOverlap / kWordGapFraction) * b.gap);
}

// Appends the glyphs order_[from, to), which stand in visual order, to pieces_, with a word
// break (kBreak) wherever the gap between neighbours is wide enough; shown spaces stand for
// themselves, and a space never follows a space.
void TextExtractor::append_visual(std::size_t from, std::size_t to) {
  std::uint32_t previous = kBreak;  // the last glyph placed that is not a space
  for (std::size_t k = from; k < to; ++k) {
    const std::uint32_t i = order_[k];
    const bool after_space =
        pieces_.empty() || pieces_.back() == kBreak || all_spaces(glyph_text(pieces_.back()));
    if (all_spaces(glyph_text(i))) {
      if (!after_space) pieces_.push_back(i);
      continue;
    }
    if (previous != kBreak && !after_space && breaks_between(glyphs_[previous], glyphs_[i])) {
      pieces_.push_back(kBreak);
    }
    pieces_.push_back(i);
    previous = i;
  }
}

// The line's text from pieces_, a bracket mirrored where mirrored_ says so.
void TextExtractor::emit_pieces(bool mirror) {
  reordered_.clear();
  for (std::size_t p = 0; p < pieces_.size(); ++p) {
    if (pieces_[p] == kBreak) {
      if (!reordered_.empty() && reordered_.back() != ' ') reordered_.push_back(' ');
      continue;
    }
    const std::string_view text = glyph_text(pieces_[p]);
    const model::Utf8Step step = model::decode_utf8(text, 0);
    FriBidiChar mirrored = 0;
    if (mirror && mirrored_[p] != 0 && step.length == text.size() &&
        fribidi_get_mirror_char(step.scalar, &mirrored)) {
      model::append_utf8(reordered_, mirrored);
    } else {
      reordered_.append(text);
    }
  }
  line_.swap(reordered_);
}

// Whether the right-to-left letters of the line were drawn right to left: most of them were
// placed to the left of the letter drawn just before them.
bool TextExtractor::drawn_right_to_left() const {
  std::size_t leftwards = 0, rightwards = 0;
  bool previous = false;
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    const bool letter = has_right_to_left(glyph_text(static_cast<std::uint32_t>(i)));
    if (letter && previous) {
      if (glyphs_[i].start < glyphs_[i - 1].start) {
        ++leftwards;
      } else if (glyphs_[i].start > glyphs_[i - 1].start) {
        ++rightwards;
      }
    }
    previous = letter;
  }
  return leftwards > rightwards;
}

// The line in drawing order. A glyph continues the word drawn so far when it stands next to
// it, on either side; a word break comes where it stands apart. A bracket is mirrored where
// mirrored_, here indexed by glyph, says so.
void TextExtractor::emit_drawn(bool mirror) {
  reordered_.clear();
  float low = 0, high = 0;  // the extent of the word drawn so far
  for (std::uint32_t i = 0; i < glyphs_.size(); ++i) {
    const std::string_view text = glyph_text(i);
    const LineGlyph& glyph = glyphs_[i];
    if (all_spaces(text)) {
      if (!reordered_.empty() && reordered_.back() != ' ') reordered_.push_back(' ');
      continue;
    }
    if (!reordered_.empty() && reordered_.back() != ' ') {
      const float gap = glyph.start >= high ? glyph.start - high
                        : glyph.stop <= low ? low - glyph.stop
                                            : 0.0f;
      if (breaks(gap, glyphs_[i - 1], glyph)) reordered_.push_back(' ');
    }
    if (reordered_.empty() || reordered_.back() == ' ') {
      low = glyph.start, high = glyph.stop;
    } else {
      low = std::min(low, glyph.start), high = std::max(high, glyph.stop);
    }
    const model::Utf8Step step = model::decode_utf8(text, 0);
    FriBidiChar mirrored = 0;
    if (mirror && mirrored_[i] != 0 && step.length == text.size() &&
        fribidi_get_mirror_char(step.scalar, &mirrored)) {
      model::append_utf8(reordered_, mirrored);
    } else {
      reordered_.append(text);
    }
  }
  line_.swap(reordered_);
}

// A line whose every word is a single letter, the letters set apart by character spacing or
// positioning rather than by spaces ("C O N T E N T S"), is one letter-spaced word: its letters
// join where their gap is below 1.3 times the narrowest one (and below kSpacedLetterLimit of
// the font size); wider gaps and shown spaces still break words.
void TextExtractor::join_spaced_letters() {
  float narrowest = std::numeric_limits<float>::max();
  std::uint32_t letters = 0;
  for (std::uint32_t i = 0, previous = kBreak; i < glyphs_.size(); ++i) {
    if (all_spaces(glyph_text(i))) {
      previous = kBreak;
      continue;
    }
    ++letters;
    if (i > 0 && glyphs_[i].begin == glyphs_[i - 1].end && previous != kBreak) return;
    if (previous != kBreak)
      narrowest = std::min(narrowest, glyphs_[i].start - glyphs_[previous].stop);
    previous = i;
  }
  if (letters < 3 || narrowest <= 0 || narrowest == std::numeric_limits<float>::max()) return;
  const float limit =
      std::min(1.3f * narrowest,
               kSpacedLetterLimit / static_cast<float>(kWordGapFraction) * glyphs_.front().gap);
  reordered_.clear();
  for (std::uint32_t i = 0, previous = kBreak; i < glyphs_.size(); ++i) {
    const std::string_view text = glyph_text(i);
    if (all_spaces(text)) {
      if (!reordered_.empty() && reordered_.back() != ' ') reordered_.push_back(' ');
      previous = kBreak;
      continue;
    }
    if (previous != kBreak && glyphs_[i].start - glyphs_[previous].stop >= limit) {
      reordered_.push_back(' ');
    }
    reordered_.append(text);
    previous = i;
  }
  line_.swap(reordered_);
}

// A left-to-right line whose glyphs were not all drawn forward (a producer that draws some
// characters of a word with another font afterwards, a row of cells drawn right to left).
// Glyphs close together along the line are read in their order along it. Stretches of the
// line set far apart (more than kStretchGap word-break gaps) keep the order they were drawn
// in: they are cells or columns, whose order the drawing knows better than their positions.
// A line whose glyphs overlap one another (lines set over each other) stays as drawn: sorting
// would interleave their letters.
void TextExtractor::arrange_line() {
  const std::size_t count = glyphs_.size();
  order_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return glyphs_[a].start < glyphs_[b].start;
  });
  float covered = glyphs_[order_[0]].stop;
  for (std::size_t k = 1; k < count; ++k) {
    const LineGlyph& glyph = glyphs_[order_[k]];
    const float width = glyph.stop - glyph.start;
    if (width > 0 && std::min(covered, glyph.stop) - glyph.start > kOverlapFraction * width) {
      return;
    }
    covered = std::max(covered, glyph.stop);
  }
  stretches_.clear();
  std::size_t from = 0;
  std::uint32_t first_drawn = order_[0];
  float reach = glyphs_[order_[0]].stop;
  for (std::size_t k = 1; k <= count; ++k) {
    if (k < count) {
      const LineGlyph& glyph = glyphs_[order_[k]];
      if (glyph.start - reach <= kStretchGap * std::max(glyph.gap, glyphs_[order_[k - 1]].gap)) {
        reach = std::max(reach, glyph.stop);
        first_drawn = std::min(first_drawn, order_[k]);
        continue;
      }
    }
    stretches_.push_back(
        Stretch{first_drawn, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(k)});
    if (k < count) {
      from = k;
      first_drawn = order_[k];
      reach = glyphs_[order_[k]].stop;
    }
  }
  std::stable_sort(stretches_.begin(), stretches_.end(), [](const Stretch& a, const Stretch& b) {
    return a.first_drawn < b.first_drawn;
  });
  pieces_.clear();
  for (const Stretch& stretch : stretches_) {
    if (!pieces_.empty()) pieces_.push_back(kBreak);
    append_visual(stretch.from, stretch.to);
  }
  emit_pieces(false);
}

// Keeps the first kMaxDirectionControls embeddings, overrides and isolates that open, and the
// terminators that close them; every other one becomes an ordinary neutral character, so that
// the line is still ordered by its letters.
void TextExtractor::neutralize_extra_controls() {
  std::size_t opened = 0, open = 0;
  for (FriBidiCharType& type : types_) {
    switch (type) {
      case FRIBIDI_TYPE_LRE:
      case FRIBIDI_TYPE_RLE:
      case FRIBIDI_TYPE_LRO:
      case FRIBIDI_TYPE_RLO:
      case FRIBIDI_TYPE_LRI:
      case FRIBIDI_TYPE_RLI:
      case FRIBIDI_TYPE_FSI:
        if (opened < kMaxDirectionControls) {
          ++opened, ++open;
        } else {
          type = FRIBIDI_TYPE_ON;
        }
        break;
      case FRIBIDI_TYPE_PDF:
      case FRIBIDI_TYPE_PDI:
        if (open > 0) {
          --open;
        } else if (opened >= kMaxDirectionControls) {
          type = FRIBIDI_TYPE_ON;
        }
        break;
      default:
        break;
    }
  }
}

// The glyphs are taken in their order along the line, which is the order a reader sees them
// in, whatever order they were drawn in, and that visual text is put into logical order by the
// Unicode bidirectional algorithm. A glyph is never split: its text (a letter with its marks,
// a ligature) is already in logical order.
void TextExtractor::reorder_line() {
  static_assert(std::is_same_v<FriBidiChar, std::uint32_t>);
  static_assert(std::is_same_v<FriBidiCharType, std::uint32_t>);
  static_assert(std::is_same_v<FriBidiBracketType, std::uint32_t>);
  const std::size_t count = glyphs_.size();
  if (count == 0 || count > static_cast<std::size_t>(std::numeric_limits<int>::max() / 8)) return;
  order_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return glyphs_[a].start < glyphs_[b].start;
  });
  pieces_.clear();
  append_visual(0, count);

  // One code point per character, each knowing its piece.
  codepoints_.clear();
  owners_.clear();
  for (std::uint32_t p = 0; p < pieces_.size(); ++p) {
    if (pieces_[p] == kBreak) {
      codepoints_.push_back(' ');
      owners_.push_back(p);
      continue;
    }
    const std::string_view text = glyph_text(pieces_[p]);
    for (std::size_t pos = 0; pos < text.size();) {
      const model::Utf8Step step = model::decode_utf8(text, pos);
      codepoints_.push_back(step.valid ? static_cast<std::uint32_t>(step.scalar) : 0xFFFD);
      owners_.push_back(p);
      pos += step.length;
    }
  }
  const auto length = static_cast<FriBidiStrIndex>(codepoints_.size());
  types_.resize(codepoints_.size());
  brackets_.resize(codepoints_.size());
  levels_.resize(codepoints_.size());
  fribidi_get_bidi_types(codepoints_.data(), length, types_.data());
  neutralize_extra_controls();
  fribidi_get_bracket_types(codepoints_.data(), length, types_.data(), brackets_.data());
  // The line reads right to left when most of its letters do.
  std::size_t left_to_right = 0, right_to_left = 0;
  for (const FriBidiCharType type : types_) {
    if (type == FRIBIDI_TYPE_LTR) ++left_to_right;
    if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) ++right_to_left;
  }
  FriBidiParType direction = right_to_left > left_to_right ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types_.data(), brackets_.data(), length, &direction,
                                          levels_.data()) == 0) {
    return;  // the library could not allocate: the line stays in drawing order
  }

  // Brackets that pair up in visual order were drawn with the character of their shape: in
  // right-to-left text that is the mirror of the character meant. Brackets drawn with the
  // character meant appear closing-first in visual order, pair with nothing and stay.
  mirrored_.assign(pieces_.size(), 0);
  bracket_stack_.clear();
  for (std::size_t c = 0; c < codepoints_.size(); ++c) {
    const FriBidiBracketType bracket = brackets_[c];
    if (bracket == FRIBIDI_NO_BRACKET) continue;
    if (FRIBIDI_IS_BRACKET_OPEN(bracket)) {
      if (bracket_stack_.size() == kMaxBracketDepth) break;
      bracket_stack_.push_back(static_cast<std::uint32_t>(c));
      continue;
    }
    for (std::size_t k = bracket_stack_.size(); k-- > 0;) {
      if (FRIBIDI_BRACKET_ID(brackets_[bracket_stack_[k]]) != FRIBIDI_BRACKET_ID(bracket)) continue;
      for (const std::size_t end : {static_cast<std::size_t>(bracket_stack_[k]), c}) {
        if (levels_[end] % 2 == 1) mirrored_[owners_[end]] = 1;
      }
      bracket_stack_.resize(k);
      break;
    }
  }

  if (drawn_right_to_left()) {
    glyph_flags_.assign(glyphs_.size(), 0);
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      if (pieces_[p] != kBreak) glyph_flags_[pieces_[p]] = mirrored_[p];
    }
    mirrored_.swap(glyph_flags_);
    // The producer drew the letters right to left, one after the other in logical order: the
    // drawing order is the logical order (even where it set digits the wrong way round).
    emit_drawn(true);
    return;
  }

  // Each piece takes the level of its first character; runs of pieces at or above each odd
  // level, from the highest down, are reversed.
  piece_levels_.assign(pieces_.size(), 0);
  for (std::size_t c = codepoints_.size(); c-- > 0;) piece_levels_[owners_[c]] = levels_[c];
  signed char highest = 0, lowest_odd = std::numeric_limits<signed char>::max();
  for (const signed char level : piece_levels_) {
    highest = std::max(highest, level);
    if (level % 2 == 1) lowest_odd = std::min(lowest_odd, level);
  }
  for (signed char level = highest; level >= lowest_odd && level > 0; --level) {
    for (std::size_t p = 0; p < pieces_.size();) {
      if (piece_levels_[p] < level) {
        ++p;
        continue;
      }
      std::size_t end = p;
      while (end < pieces_.size() && piece_levels_[end] >= level) ++end;
      std::reverse(pieces_.begin() + static_cast<std::ptrdiff_t>(p),
                   pieces_.begin() + static_cast<std::ptrdiff_t>(end));
      std::reverse(piece_levels_.begin() + static_cast<std::ptrdiff_t>(p),
                   piece_levels_.begin() + static_cast<std::ptrdiff_t>(end));
      std::reverse(mirrored_.begin() + static_cast<std::ptrdiff_t>(p),
                   mirrored_.begin() + static_cast<std::ptrdiff_t>(end));
      p = end;
    }
  }

  emit_pieces(true);
}

ExtractedPage TextExtractor::finish() {
  if (actual_.open) end_actual_text();
  flush_line();
  return std::move(page_);
}

}  // namespace quarvel::pdf
