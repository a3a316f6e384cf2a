#include "pdf/object_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "model/ids.h"
#include "model/unicode.h"
#include "pdf/capped_diagnostics.h"
#include "pdf/page_geometry.h"
#include "pdf/qpdf_reader.h"

namespace quarvel::pdf {
namespace {

// Runs are laid out on a fixed grid rather than at their page positions: 36 pt from the
// left, one line every 13 pt from 36 pt down, 12.5 pt high, 5 pt per character.
constexpr double kMargin = 36;
constexpr double kLinePitch = 13;
constexpr double kLineHeight = 12.5;
constexpr double kCharWidth = 5;
constexpr double kHorizontalMargins = 72;
constexpr Milli kSyntheticFontSize = 10000;

// Diagnostics of one code on one page past this many are summed up in one closing diagnostic.
constexpr std::size_t kMaxPageDiagnosticsPerCode = 10;
// Names and reader texts quoted in a message are cut to this many bytes.
constexpr std::size_t kMaxQuotedBytes = 256;

std::string numbered(std::string_view prefix, std::uint64_t n) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%03llu", static_cast<unsigned long long>(n));
  return std::string(prefix) + digits;
}

// Trims Unicode White_Space (so a no-break space at either end goes too).
std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const model::Utf8Step step = model::decode_utf8(text, 0);
    if (!model::is_white_space(step.scalar)) break;
    text.remove_prefix(step.length);
  }
  while (!text.empty()) {
    const model::Utf8Step step = model::decode_utf8_before(text, text.size());
    if (!model::is_white_space(step.scalar)) break;
    text.remove_suffix(step.length);
  }
  return text;
}

// Font resource names and reader texts are bytes; in a message they must be text, and short.
std::string as_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size() && out.size() < kMaxQuotedBytes;) {
    const model::Utf8Step step = model::decode_utf8(bytes, pos);
    if (step.valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      model::append_utf8(out, 0xFFFD);
    }
    pos += step.length;
  }
  return out;
}

std::size_t count_chars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// What the reader reported of one page as its diagnostics.
// At most kMaxPageDiagnosticsPerCode of each code, then for each code that had more one that
// says how many were left out.
std::vector<model::Diagnostic> page_diagnostics(const ReaderPage& page, std::uint32_t page_index) {
  const std::string number = std::to_string(page_index + 1ULL);
  std::vector<model::Diagnostic> list;
  CappedDiagnostics diagnostics(list, kMaxPageDiagnosticsPerCode, " on page " + number, page_index);
  const auto add = [&](model::DiagCode code, std::string message) {
    diagnostics.add(
        model::Diagnostic{model::Severity::Warning, code, std::move(message), page_index, {}});
  };
  for (const std::string& warning : page.warnings) {
    add(model::DiagnosticCode::UnsupportedInput, "page " + number + ": " + as_utf8(warning));
  }
  if (page.content.text_capped) {
    add(model::DiagnosticCode::UnsupportedInput,
        "part of the text on page " + number +
            " was left out: the page passes the reader's limits");
  }
  for (const std::string& font : page.content.unmapped_fonts) {
    add(model::DiagnosticCode::FontEncodingSuspect,
        "font " + as_utf8(font) + " on page " + number +
            " has characters without a Unicode mapping");
  }
  diagnostics.finish();
  return list;
}

TextRun synthetic_run(std::uint32_t page_number, std::size_t k, std::string_view line, Milli width,
                      Milli height) {
  const double w = width / 1000.0;
  const double h = height / 1000.0;
  const double c = static_cast<double>(count_chars(line));
  const double t = kMargin + kLinePitch * static_cast<double>(k);
  const double b = std::min(t + kLineHeight, h);
  TextRun run;
  run.id = numbered("p" + std::to_string(page_number) + "_t", k + 1);
  run.text = normalize_pdf_text(line);
  run.font = "Unknown";
  run.left = to_milli(kMargin);
  run.top = to_milli(t);
  run.right = to_milli(kMargin + std::min(kCharWidth * c, std::max(w - kHorizontalMargins, 1.0)));
  run.bottom = run.baseline = to_milli(b);
  run.font_size = kSyntheticFontSize;
  return run;
}

}  // namespace

PdfPage layout_page(const std::vector<std::string>& chunks, std::uint32_t page_index, Milli width,
                    Milli height) {
  PdfPage page;
  page.page_index = page_index;
  page.width = width;
  page.height = height;
  const std::uint32_t page_number = page_index == UINT32_MAX ? UINT32_MAX : page_index + 1;
  for (const std::string& chunk : chunks) {
    std::string_view rest = chunk;
    while (true) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = trim(rest.substr(0, end));
      if (!line.empty()) {
        TextRun run = synthetic_run(page_number, page.text_runs.size(), line, width, height);
        if (!run.text.empty()) page.text_runs.push_back(std::move(run));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return page;
}

PdfPage page_from_reader(ReaderPage read, std::uint32_t page_index, std::string_view input_sha256) {
  PdfPage page = layout_page(read.content.lines, page_index, read.width, read.height);
  const double h = page.height / 1000.0;
  for (const PaintedRect& rect : read.content.rects) {
    PathRecord path =
        make_rectangle(numbered("path", page.paths.size() + 1), rect.x, rect.y, rect.w, rect.h, h);
    page.drawn_area = saturating_add(page.drawn_area, rectangle_area(path));
    page.paths.push_back(std::move(path));
  }
  page.text_runs.shrink_to_fit();
  page.paths.shrink_to_fit();
  page.paints_image = read.content.paints_image;
  if (page.text_runs.empty() && (page.drawn_area >= 1 || page.paints_image)) {
    const std::uint32_t number = page_index == UINT32_MAX ? UINT32_MAX : page_index + 1;
    page.regions.push_back(ImageRegion{"p" + std::to_string(number) + "_page_image",
                                       std::string(input_sha256), "page-surrogate", 0, 0,
                                       page.width, page.height});
  }
  page.diagnostics = page_diagnostics(read, page_index);
  return page;
}

Result<ObjectModelAnalysis, PdfBackendError> analyze_pages_with_object_model(
    std::string_view bytes) {
  // The input's digest names the surrogate region of a page without text; most documents have
  // no such page, so it is taken only for the first one.
  std::string digest;
  ObjectModelAnalysis analysis;
  std::uint64_t items = 0;
  bool over_budget = false;
  // Each page becomes its record as soon as the reader hands it over, so the document's text is
  // never held twice; past the budget, pages are only counted off.
  auto read = read_pdf_document(bytes, [&](ReaderPage&& read_page) {
    if (over_budget) return;
    const auto page_index =
        static_cast<std::uint32_t>(std::min<std::size_t>(analysis.pages.size(), UINT32_MAX));
    PdfPage page = page_from_reader(std::move(read_page), page_index, digest);
    for (ImageRegion& region : page.regions) {
      if (digest.empty()) digest = model::sha256_hex_string(bytes);
      region.bytes_sha256 = digest;
    }
    items += page.text_runs.size() + page.paths.size() + page.diagnostics.size();
    if (items > kContentItemBudget) {
      over_budget = true;
      analysis.pages.clear();
      return;
    }
    analysis.pages.push_back(std::move(page));
  });
  if (!read.ok()) return make_err(std::move(read.error()));
  if (over_budget) {
    return make_err(PdfBackendError{pdf_error::Malformed{std::string(kContentBudgetMessage)}});
  }
  ReaderDocument& document = read.value();
  analysis.password_required = document.password_required;
  analysis.encrypted = document.encrypted;
  analysis.extraction_allowed = document.extraction_allowed;
  analysis.producer = std::move(document.producer);
  if (document.password_required) analysis.pages.clear();
  return analysis;
}

}  // namespace quarvel::pdf
