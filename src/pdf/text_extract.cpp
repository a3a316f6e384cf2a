#include "pdf/text_extract.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pdf/encoding_tables.h"

namespace quarvel::pdf {
namespace {

// Deeper q nesting than this is counted, not stored, so a stream of q operators cannot grow
// the saved-state stack without bound.
constexpr std::size_t kMaxSavedStates = 1024;
// A glyph whose baseline lies farther than this fraction of the font size from the line's
// baseline starts a new line.
constexpr double kLineBreakFraction = 0.5;
// A gap wider than this fraction of the font's space (or of a quarter em when it has none) is
// a word break.
constexpr double kWordGapFraction = 0.4;
constexpr double kNoSpaceEm = 0.25;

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

// The last `count` numbers of the operands, or nothing when there are fewer.
std::vector<double> last_numbers(std::span<const PdfValue> operands, std::size_t count) {
  std::vector<double> numbers;
  for (const PdfValue& operand : operands) {
    if (operand.is_number()) numbers.push_back(operand.number);
  }
  if (numbers.size() < count) return {};
  return std::vector<double>(numbers.end() - static_cast<std::ptrdiff_t>(count), numbers.end());
}

const PdfValue* last_of(std::span<const PdfValue> operands, PdfValue::Kind kind) {
  for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
    if (it->kind == kind) return &*it;
  }
  return nullptr;
}

Matrix matrix_of(const std::vector<double>& n) {
  return Matrix{n[0], n[1], n[2], n[3], n[4], n[5]};
}

bool is_paint(std::string_view op) {
  return op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "S" || op == "s";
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
  for (const tables::Accent& accent : tables::kAccents) {
    if (accent.spacing == text) return accent.combining;
  }
  return std::nullopt;
}

// A letter with a combining mark: the composed character where Unicode has one.
std::string compose(std::string_view letter, std::string_view mark) {
  std::string pair = std::string(letter) + std::string(mark);
  const auto it = std::lower_bound(
      tables::kCompositions.begin(), tables::kCompositions.end(), pair,
      [](const tables::Composition& entry, const std::string& key) { return entry.pair < key; });
  if (it != tables::kCompositions.end() && it->pair == pair) return std::string(it->composed);
  return pair;
}

// Whether two extents along the line overlap by at least 30% of the narrower one.
bool overlaps(double start_a, double end_a, double start_b, double end_b) {
  const double low = std::max(std::min(start_a, end_a), std::min(start_b, end_b));
  const double high = std::min(std::max(start_a, end_a), std::max(start_b, end_b));
  const double narrower = std::min(std::fabs(end_a - start_a), std::fabs(end_b - start_b));
  return high >= low && high - low >= 0.3 * narrower;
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
  form_marks_.push_back({saved_.size(), dropped_saves_});
  if (finite(matrix)) state_.ctm = concat(matrix, state_.ctm);
}

// Restores the state from before the form, also when its content left q operators unmatched.
void TextExtractor::end_form() {
  if (!form_marks_.empty()) {
    const auto [saved, dropped] = form_marks_.back();
    form_marks_.pop_back();
    while (saved_.size() > saved || dropped_saves_ > dropped) operation("Q", {});
  }
  operation("Q", {});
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
    page_.rects.insert(page_.rects.end(), pending_rects_.begin(), pending_rects_.end());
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

void TextExtractor::show(std::string_view bytes) {
  const Font& font = state_.font != nullptr ? *state_.font : default_font();
  const double size = state_.font_size;
  GlyphView glyph;
  for (std::size_t pos = 0; pos < bytes.size();) {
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

    // Horizontal text runs along the text space x axis, vertical text down its y axis.
    const double em = std::fabs(size) * font.em;
    const double space =
        font.space_advance > 0 ? font.space_advance * std::fabs(size) : kNoSpaceEm * em;
    if (font.vertical) {
      placed.dir_x = -device.c, placed.dir_y = -device.d;
      placed.size = em * linear_norm(device, 1, 0);
      placed.gap = kWordGapFraction * space * linear_norm(device, 0, 1);
    } else {
      placed.dir_x = device.a, placed.dir_y = device.b;
      placed.size = em * linear_norm(device, 0, 1);
      placed.gap = kWordGapFraction * space * std::fabs(state_.scale) * linear_norm(device, 1, 0);
    }
    if (!glyph.mapped && std::find(page_.unmapped_fonts.begin(), page_.unmapped_fonts.end(),
                                   state_.font_name) == page_.unmapped_fonts.end()) {
      page_.unmapped_fonts.push_back(state_.font_name);
    }
    place(glyph.text, placed);
  }
}

void TextExtractor::place(std::string_view text, const PlacedGlyph& glyph) {
  if (!std::isfinite(glyph.x0) || !std::isfinite(glyph.y0) || !std::isfinite(glyph.size)) return;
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
    const double off_baseline = std::fabs(dir_x_ * off_y - dir_y_ * off_x);
    if (along_line < 0.95 || off_baseline > kLineBreakFraction * std::max(glyph.size, line_size_)) {
      flush_line();
    }
  }
  if (!in_line_) {
    in_line_ = true;
    line_.clear();
    origin_x_ = glyph.x0, origin_y_ = glyph.y0;
    dir_x_ = dir_x, dir_y_ = dir_y;
    line_size_ = glyph.size;
  }
  const double start = (glyph.x0 - origin_x_) * dir_x_ + (glyph.y0 - origin_y_) * dir_y_;
  const double end = std::isfinite(glyph.x1) && std::isfinite(glyph.y1)
                         ? (glyph.x1 - origin_x_) * dir_x_ + (glyph.y1 - origin_y_) * dir_y_
                         : start;
  const auto mark = combining_mark(text);
  const bool letter = !mark && !text.empty() && text != " ";
  if (held_.active) {
    held_.active = false;
    if (letter && overlaps(held_.start, held_.end, start, end)) {
      last_glyph_at_ = line_.size();
      append_text(line_, compose(text, held_.combining));
      last_start_ = std::min(start, held_.start), last_end_ = std::max(end, held_.end);
      end_x_ = std::isfinite(glyph.x1) ? glyph.x1 : glyph.x0;
      end_y_ = std::isfinite(glyph.y1) ? glyph.y1 : glyph.y0;
      return;
    }
    append_text(line_, held_.spacing);
  }
  if (mark && last_glyph_at_ < line_.size() && overlaps(last_start_, last_end_, start, end)) {
    const std::string base = line_.substr(last_glyph_at_);
    line_.resize(last_glyph_at_);
    append_text(line_, compose(base, *mark));
    return;
  }
  if (!line_.empty()) {
    const double along = (glyph.x0 - end_x_) * dir_x_ + (glyph.y0 - end_y_) * dir_y_;
    // A jump backwards by more than an em (another column, overprinting) also separates words.
    const bool gap = along > std::max(gap_, glyph.gap) || along < -std::max(glyph.size, line_size_);
    if (gap && line_.back() != ' ' && !text.starts_with(' ')) line_.push_back(' ');
    line_size_ = std::max(line_size_, glyph.size);
  }
  if (mark) {
    held_ = HeldAccent{true, std::string(text), *mark, start, end};
  } else {
    // Shown spaces next to a space already there add nothing.
    if (!(text == " " && !line_.empty() && line_.back() == ' ')) {
      last_glyph_at_ = line_.size();
      append_text(line_, text);
    }
  }
  last_start_ = start, last_end_ = end;
  end_x_ = std::isfinite(glyph.x1) ? glyph.x1 : glyph.x0;
  end_y_ = std::isfinite(glyph.y1) ? glyph.y1 : glyph.y0;
  gap_ = glyph.gap;
}

void TextExtractor::flush_line() {
  if (!in_line_) return;
  in_line_ = false;
  if (held_.active) append_text(line_, held_.spacing);
  held_.active = false;
  last_glyph_at_ = 0;
  if (line_.find_first_not_of(' ') != std::string::npos) page_.lines.push_back(std::move(line_));
  line_.clear();
}

ExtractedPage TextExtractor::finish() {
  flush_line();
  return std::move(page_);
}

}  // namespace quarvel::pdf
