// Arbitrary bytes through the PDF analysis: no crash, no hang, and an analysis that holds
// together (one class per page, page positions in order, valid UTF-8 texts, non-empty runs).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/unicode.h"
#include "pdf/analysis.h"
#include "pdf/backend.h"

namespace {

namespace pdf = quarvel::pdf;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = "%PDF-";
  bytes.append(reinterpret_cast<const char*>(data), size);
  // Half of the inputs keep their own first bytes, so the header test is fuzzed too.
  const std::string_view input =
      size > 0 && (data[0] & 1) ? std::string_view(bytes).substr(5) : std::string_view(bytes);
  auto analysis = pdf::analyze_pdf(input);
  if (!analysis.ok()) {
    check(quarvel::model::is_valid_utf8(pdf::to_display(analysis.error())));
    return 0;
  }
  const pdf::PdfAnalysis& a = *analysis;
  // An encrypted file read without its password has no pages but counts its page tree.
  check(a.page_classes.size() == a.pages.size() &&
        (a.page_count == a.pages.size() || (a.encrypted && a.pages.empty())));
  check(a.bytes_sha256.size() == 64);
  check(quarvel::model::is_valid_utf8(a.pdf_version) && a.pdf_version.size() <= 1024);
  check(!a.producer || (quarvel::model::is_valid_utf8(*a.producer) && a.producer->size() <= 1024));
  std::uint64_t items = 0;
  for (std::size_t i = 0; i < a.pages.size(); ++i) {
    const pdf::PdfPage& page = a.pages[i];
    check(page.page_index == i && page.drawn_area >= 0);
    for (const pdf::TextRun& run : page.text_runs) {
      check(!run.text.empty() && quarvel::model::is_valid_utf8(run.text));
    }
    items += page.text_runs.size() + page.paths.size();
    const pdf::PageContent content = pdf::sorted_page_content(page);
    check(content.text_runs.size() == page.text_runs.size());
  }
  check(items <= pdf::kContentItemBudget);
  return 0;
}
