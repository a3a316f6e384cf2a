#include "pdf/content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pdf/page_geometry.h"
#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

// Real operators take at most a handful of operands; a longer run is no content the scan reads.
constexpr std::size_t kMaxOperands = 64;
// The longest name a PDF may hold; a longer font name is no font the scan reads.
constexpr std::size_t kMaxFontNameBytes = 127;

enum class TokenKind : unsigned char { Number, Name, Literal, Hex, Other };

struct Token {
  TokenKind kind = TokenKind::Other;
  double number = 0;
  std::string text;  // the name with its slash, or the decoded string bytes
};

// "p" and the 1-based page number (saturating).
std::string page_label(std::uint32_t page_index) {
  const std::uint64_t page = std::uint64_t{page_index} + 1;
  return "p" + std::to_string(std::min<std::uint64_t>(page, UINT32_MAX));
}

// The page label, a tag and a number with at least three digits: "p1_t001", "p2_path010".
std::string record_id(std::uint32_t page_index, std::string_view tag, std::uint64_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%03llu", static_cast<unsigned long long>(n));
  return page_label(page_index) + std::string(tag) + digits;
}

bool is_printable_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E;
  });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_paint_operator(std::string_view op) {
  return op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" ||
         op == "B*" || op == "b" || op == "b*";
}

// After "BI": the end of the inline image (just after its "EI"), or none.
std::optional<std::size_t> skip_inline_image(std::string_view stream, std::size_t pos) {
  auto is_space = [&](std::size_t i) {
    return i < stream.size() && is_pdf_space(static_cast<unsigned char>(stream[i]));
  };
  std::size_t id = stream.find("ID", pos);
  while (id != std::string_view::npos && !(is_space(id - 1) && is_space(id + 2))) {
    id = stream.find("ID", id + 1);
  }
  if (id == std::string_view::npos) return std::nullopt;
  std::size_t ei = stream.find("EI", id + 3);
  while (ei != std::string_view::npos &&
         !(is_space(ei - 1) && (ei + 2 == stream.size() || is_space(ei + 2)))) {
    ei = stream.find("EI", ei + 1);
  }
  if (ei == std::string_view::npos) return std::nullopt;
  return ei + 2;
}

class Interpreter {
 public:
  Interpreter(const PageFrame& frame, std::string_view sha, const PageResources& resources,
              ContentBudget& budget)
      : frame_(frame), sha_(sha), resources_(resources), budget_(budget) {
    page_.width = frame.width;
    page_.height = frame.height;
    page_.page_index = frame.page_index;
  }

  InterpretedPage run(std::string_view stream) {
    if (!budget_.spend_bytes(stream.size())) return finish(ContentVerdict::OverBudget);
    std::size_t pos = 0;
    while (pos < stream.size()) {
      const auto c = static_cast<unsigned char>(stream[pos]);
      if (is_pdf_space(c)) {
        ++pos;
      } else if (c >= 0x80) {
        return finish(ContentVerdict::NeedsObjectModel);
      } else if (c == '%') {
        while (pos < stream.size() && stream[pos] != '\n' && stream[pos] != '\r') ++pos;
      } else if (c == '(') {
        DecodedString s = parse_pdf_literal_string(stream, pos + 1);
        push({TokenKind::Literal, 0, std::move(s.bytes)});
        pos = s.end;
      } else if (c == '<' && pos + 1 < stream.size() && stream[pos + 1] == '<') {
        push({TokenKind::Other, 0, "<<"});
        pos += 2;
      } else if (c == '<') {
        DecodedString s = parse_pdf_hex_string(stream, pos + 1);
        push({TokenKind::Hex, 0, std::move(s.bytes)});
        pos = s.end;
      } else if (c == '/') {
        const std::size_t end = name_end(stream, pos + 1);
        push({TokenKind::Name, 0, std::string(stream.substr(pos, end - pos))});
        pos = end;
      } else if (is_pdf_delimiter(c)) {
        push({TokenKind::Other, 0, std::string(1, static_cast<char>(c))});
        ++pos;
      } else {
        const std::size_t end = name_end(stream, pos);
        const std::string_view word = stream.substr(pos, end - pos);
        pos = end;
        if (auto n = parse_pdf_number(word)) {
          push({TokenKind::Number, *n, {}});
        } else if (word == "BI") {
          const auto after = skip_inline_image(stream, pos);
          if (!after) return finish(ContentVerdict::NeedsObjectModel);
          page_.paints_image = true;
          operands_.clear();
          pos = *after;
        } else if (!apply(word)) {
          return finish(verdict_);
        }
      }
      if (operands_.size() > kMaxOperands) return finish(ContentVerdict::NeedsObjectModel);
    }
    return finish(ContentVerdict::Exact);
  }

 private:
  static std::size_t name_end(std::string_view text, std::size_t pos) {
    while (pos < text.size() && !is_pdf_space(static_cast<unsigned char>(text[pos])) &&
           !is_pdf_delimiter(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    }
    return pos;
  }

  void push(Token token) { operands_.push_back(std::move(token)); }

  std::vector<double> numbers() const {
    std::vector<double> out;
    for (const Token& t : operands_) {
      if (t.kind == TokenKind::Number) out.push_back(t.number);
    }
    return out;
  }

  const Token* last_of(TokenKind kind) const {
    for (auto it = operands_.rbegin(); it != operands_.rend(); ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }

  // Runs one operator; false stops the page with verdict_.
  bool apply(std::string_view op) {
    const bool ok = apply_operator(op);
    operands_.clear();
    return ok;
  }

  bool stop(ContentVerdict verdict) {
    verdict_ = verdict;
    return false;
  }

  bool apply_operator(std::string_view op) {
    if (op == "BT") {
      in_text_ = true;
      positioned_ = true;
      x_ = 0;
      y_ = 0;
    } else if (op == "ET") {
      in_text_ = false;
    } else if (op == "Tf") {
      const std::vector<double> n = numbers();
      if (!n.empty()) font_size_ = n.back();
      if (const Token* name = last_of(TokenKind::Name)) set_font(name->text);
    } else if (op == "Td") {
      const std::vector<double> n = numbers();
      if (n.size() >= 2) {
        x_ += n[0];
        y_ += n[1];
        positioned_ = true;
      }
    } else if (op == "Tj") {
      if (in_text_) return show_text();
    } else if (op == "TJ" || op == "'" || op == "\"" || op == "Tm" || op == "T*" || op == "TD") {
      // Text placed by the text matrix, the leading or glyph widths: the scan cannot place it.
      return stop(ContentVerdict::NeedsObjectModel);
    } else if (op == "Tc" || op == "Tw" || op == "Tz") {
      // Spacing and scaling move glyphs by amounts the scan does not follow, so it could not
      // tell whether a string stays on the page.
      const std::vector<double> n = numbers();
      const double neutral = op == "Tz" ? 100 : 0;
      if (!n.empty() && n.back() != neutral) return stop(ContentVerdict::NeedsObjectModel);
    } else if (op == "BDC") {
      // Marked content with properties may give the text that replaces its glyphs.
      return stop(ContentVerdict::NeedsObjectModel);
    } else if (op == "Ts") {
      const std::vector<double> n = numbers();
      if (!n.empty() && n.back() != 0) return stop(ContentVerdict::NeedsObjectModel);
    } else if (op == "q") {
      saved_matrix_changed_.push_back(matrix_changed_);
    } else if (op == "Q") {
      if (!saved_matrix_changed_.empty()) {
        matrix_changed_ = saved_matrix_changed_.back();
        saved_matrix_changed_.pop_back();
      }
    } else if (op == "cm") {
      const std::vector<double> n = numbers();
      if (n.size() >= 6) {
        const std::size_t k = n.size() - 6;
        const bool identity = n[k] == 1 && n[k + 1] == 0 && n[k + 2] == 0 && n[k + 3] == 1 &&
                              n[k + 4] == 0 && n[k + 5] == 0;
        if (!identity) matrix_changed_ = true;
      }
    } else if (op == "re") {
      const std::vector<double> n = numbers();
      if (n.size() >= 4) {
        if (!budget_.spend_item()) return stop(ContentVerdict::OverBudget);
        const std::size_t k = n.size() - 4;
        pending_.push_back({n[k], n[k + 1], n[k + 2], n[k + 3]});
      }
    } else if (is_paint_operator(op)) {
      if (!paint_pending()) return stop(ContentVerdict::NeedsObjectModel);
    } else if (op == "n") {
      pending_.clear();  // a clipping path, or a path ended unpainted
    } else if (op == "Do") {
      const Token* name = last_of(TokenKind::Name);
      if (name == nullptr ||
          resources_.xobject(std::string_view(name->text).substr(1)) != XObjectKind::Image) {
        return stop(ContentVerdict::NeedsObjectModel);  // a form may show text of its own
      }
      page_.paints_image = true;
    }
    return true;
  }

  // The font named by Tf (its leading slashes removed); what it reads is looked up when it first
  // shows text.
  void set_font(std::string_view name) {
    const std::size_t first = name.find_first_not_of('/');
    name = first == std::string_view::npos ? std::string_view() : name.substr(first);
    font_kind_.reset();
    if (name.size() > kMaxFontNameBytes) {
      font_kind_ = FontKind::Other;
      name = {};
    }
    font_ = std::string(name);
    const std::string lower = ascii_lower(font_);
    bold_ = contains(lower, "bold");
    italic_ = contains(lower, "italic") || contains(lower, "oblique");
    monospace_ = contains(lower, "mono") || contains(lower, "courier");
  }

  // Whether the current font reads `bytes` (printable ASCII) as themselves.
  bool font_reads_as_ascii(std::string_view bytes) {
    if (!font_kind_) font_kind_ = resources_.font(font_);
    switch (*font_kind_) {
      case FontKind::AsciiIdentity:
        return true;
      case FontKind::StandardEncoding:
        return bytes.find_first_of("'`") == std::string_view::npos;
      case FontKind::Other:
        return false;
    }
    return false;
  }

  bool show_text() {
    const Token* shown = nullptr;
    for (auto it = operands_.rbegin(); it != operands_.rend() && shown == nullptr; ++it) {
      if (it->kind == TokenKind::Literal || it->kind == TokenKind::Hex) shown = &*it;
    }
    if (shown == nullptr || shown->kind == TokenKind::Hex || !is_printable_ascii(shown->text)) {
      return stop(ContentVerdict::NeedsObjectModel);
    }
    if (shown->text.empty()) return true;  // shows nothing and moves nothing
    // A string drawn where the last one ended, or through a changed matrix, sits where only
    // glyph widths or the matrix tell; a font other than a plain Latin one reads other text.
    if (!positioned_ || matrix_changed_ || !font_reads_as_ascii(shown->text) ||
        !on_visible_area(shown->text.size())) {
      return stop(ContentVerdict::NeedsObjectModel);
    }
    positioned_ = false;
    std::string text = normalize_pdf_text(shown->text);
    if (text.empty()) return true;
    if (!budget_.spend_item()) return stop(ContentVerdict::OverBudget);
    const double height = frame_.height / 1000.0;
    const double s = font_size_ > 0 ? font_size_ : 12.0;
    const auto chars = static_cast<double>(text.size());  // printable ASCII: one byte each
    const double x = x_ - frame_.origin_x;
    const double b = height - (y_ - frame_.origin_y);
    TextRun run;
    run.id = record_id(frame_.page_index, "_t", page_.text_runs.size() + 1);
    run.left = to_milli(x);
    run.top = to_milli(b - s);
    run.right = to_milli(x + 0.5 * chars * s);
    run.bottom = to_milli(b + 0.25 * s);
    run.font_size = to_milli(s);
    run.baseline = to_milli(b);
    run.font = font_.empty() ? "Unknown" : font_;
    run.bold = bold_;
    run.italic = italic_;
    run.monospace = monospace_;
    run.text = std::move(text);
    page_.text_runs.push_back(std::move(run));
    return true;
  }

  // Whether every glyph of a string of `glyphs` glyphs shown at the text position lies on the
  // visible part of the page, where a reader that knows the glyphs' widths keeps them: the
  // baseline within its height, the start inside it, and the furthest the string can reach
  // (leftward in a font of negative size) inside too. A string that may leave it is not for
  // the scan to read.
  bool on_visible_area(std::size_t glyphs) const {
    if (!frame_.visible) return false;
    const PageArea& area = *frame_.visible;
    const double reach = static_cast<double>(glyphs) * kMaxScanGlyphAdvanceEm * font_size_;
    const double end = x_ + reach;
    if (!std::isfinite(end) || !std::isfinite(y_)) return false;
    return y_ >= area.y0 && y_ <= area.y1 && std::min(x_, end) >= area.x0 &&
           std::max(x_, end) <= area.x1;
  }

  // False when the rectangles are painted through a changed matrix, which the scan does not
  // follow.
  bool paint_pending() {
    if (!pending_.empty() && matrix_changed_) return false;
    const double height = frame_.height / 1000.0;
    for (const Rect& r : pending_) {
      if (rect_count_ < std::numeric_limits<std::uint32_t>::max()) ++rect_count_;
      PathRecord rect =
          make_rectangle(record_id(frame_.page_index, "_path", rect_count_), r.x - frame_.origin_x,
                         r.y - frame_.origin_y, r.w, r.h, height);
      page_.drawn_area = saturating_add(page_.drawn_area, rectangle_area(rect));
      page_.paths.push_back(std::move(rect));
    }
    pending_.clear();
    return true;
  }

  InterpretedPage finish(ContentVerdict verdict) {
    if (page_.text_runs.empty() && (page_.drawn_area >= 1 || page_.paints_image)) {
      ImageRegion region;
      region.id = page_label(frame_.page_index) + "_page_image";
      region.bytes_sha256 = std::string(sha_);
      region.kind = "page-surrogate";
      region.width = page_.width;
      region.height = page_.height;
      page_.regions.push_back(std::move(region));
    }
    return InterpretedPage{std::move(page_), verdict};
  }

  struct Rect {
    double x, y, w, h;
  };

  const PageFrame& frame_;
  std::string_view sha_;
  const PageResources& resources_;
  ContentBudget& budget_;
  PdfPage page_;
  std::vector<Token> operands_;
  std::vector<Rect> pending_;
  bool in_text_ = false;
  double x_ = 0;
  double y_ = 0;
  double font_size_ = 0;
  std::string font_;
  // Text shown before any Tf reads in the default font.
  std::optional<FontKind> font_kind_ = FontKind::StandardEncoding;
  bool bold_ = false;
  bool italic_ = false;
  bool monospace_ = false;
  // The next string shown starts where BT or Td put it.
  bool positioned_ = false;
  // A cm other than the identity is in force; q and Q save and restore this.
  bool matrix_changed_ = false;
  std::vector<bool> saved_matrix_changed_;
  std::uint32_t rect_count_ = 0;
  ContentVerdict verdict_ = ContentVerdict::Exact;
};

}  // namespace

bool ContentBudget::spend_item() {
  if (items >= kContentItemBudget) return false;
  ++items;
  return true;
}

bool ContentBudget::spend_bytes(std::uint64_t n) {
  if (n > kContentByteBudget - bytes) return false;
  bytes += n;
  return true;
}

InterpretedPage interpret_page_content(std::string_view stream, const PageFrame& frame,
                                       std::string_view input_sha256,
                                       const PageResources& resources, ContentBudget& budget) {
  return Interpreter(frame, input_sha256, resources, budget).run(stream);
}

}  // namespace quarvel::pdf
