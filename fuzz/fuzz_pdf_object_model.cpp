// The whole PDF path with inputs shaped for the object-model reader: the bytes become a page's
// content stream (also drawn as a Form XObject that draws itself) and a composite font's
// ToUnicode CMap inside a well-formed file, or, for one input in four, the file itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/unicode.h"
#include "pdf/analysis.h"

namespace {

namespace pdf = quarvel::pdf;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string object(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

std::string stream(const std::string& data, const std::string& dict = "") {
  return "<< /Length " + std::to_string(data.size()) + dict + " >>\nstream\n" + data +
         "\nendstream";
}

// No cross-reference table: the reader rebuilds it, which is one more path to exercise.
std::string shaped_pdf(std::string_view content, std::string_view cmap) {
  const std::string fonts =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << "
      "/Differences [1 /f_i /uni0041 /g7] >> >> /F2 << /Type /Font /Subtype /Type0 /BaseFont /X "
      "/Encoding /Identity-H /ToUnicode 6 0 R /DescendantFonts [<< /Type /Font /Subtype "
      "/CIDFontType2 /W [1 [500 600] 10 20 700] >>] >> /F3 << /Subtype /Type3 /FontMatrix "
      "[0.01 0 0 0.01 0 0] /FirstChar 0 /Widths [50 60] /Encoding << /Differences [0 /a /b] >> "
      ">> >>";
  return "%PDF-1.7\n" + object(1, "<< /Type /Catalog /Pages 2 0 R >>") +
         object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>") +
         object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << " + fonts +
                       " /XObject << /Fm 5 0 R >> >> >>") +
         object(4, stream(std::string(content))) +
         object(5, stream(std::string(content),
                          " /Subtype /Form /Matrix [1 0 0 1 5 5] /Resources << /XObject << /Fm "
                          "5 0 R >> " +
                              fonts + " >>")) +
         object(6, stream(std::string(cmap))) + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  if (size > 0 && (data[0] & 3) == 0) {
    bytes = "%PDF-" + std::string(input.substr(1));
  } else {
    const std::size_t split = input.find('\xFF');
    const std::string_view content = input.substr(
        size > 0 ? 1 : 0, split == std::string_view::npos ? std::string_view::npos : split - 1);
    const std::string_view cmap =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    // BT opens the text object so that the text operators in the input act.
    bytes = shaped_pdf("BT /F2 12 Tf " + std::string(content), cmap);
  }
  auto analysis = pdf::analyze_pdf(bytes);
  if (!analysis.ok()) {
    check(quarvel::model::is_valid_utf8(pdf::to_display(analysis.error())));
    return 0;
  }
  const pdf::PdfAnalysis& a = *analysis;
  check(a.page_classes.size() == a.pages.size());
  std::uint64_t items = 0;
  for (std::size_t i = 0; i < a.pages.size(); ++i) {
    const pdf::PdfPage& page = a.pages[i];
    check(page.page_index == i && page.drawn_area >= 0);
    for (const pdf::TextRun& run : page.text_runs) {
      check(!run.text.empty() && quarvel::model::is_valid_utf8(run.text));
    }
    for (const auto& diagnostic : page.diagnostics) {
      check(quarvel::model::is_valid_utf8(diagnostic.message));
    }
    items += page.text_runs.size() + page.paths.size();
  }
  check(items <= pdf::kContentItemBudget);
  return 0;
}
