#include "package/pdf_convert.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "factsheet/patterns.h"
#include "md/inline_text.h"
#include "model/ids.h"

namespace quarvel::package {
namespace {

// "pdf_p0001_t0001": the page number and the run's position, each with at least four digits.
std::string pdf_block_id(std::uint32_t page_index, std::uint64_t k) {
  char id[64];
  std::snprintf(id, sizeof id, "pdf_p%04llu_t%04llu",
                static_cast<unsigned long long>(std::uint64_t{page_index} + 1),
                static_cast<unsigned long long>(k));
  return id;
}

model::Block run_block(pdf::TextRun& run, std::uint32_t requested, std::uint32_t page_index,
                       std::uint64_t k) {
  model::Block block;
  block.id = pdf_block_id(requested, k);
  block.type = model::block::Paragraph{};
  // Escaped where a character would otherwise make markup, so that document.md reads back as
  // paragraphs of this text and nothing else.
  block.markdown = md::escape_paragraph_text(run.text);
  block.text = std::move(run.text);
  block.source.page = page_index;
  block.source.bbox = model::BBox{run.left, run.top, run.right, run.bottom};
  block.source.tokens.push_back(std::move(run.id));
  block.style.font_size = run.font_size;
  block.style.bold = run.bold;
  block.style.italic = run.italic;
  block.style.monospace = run.monospace;
  return block;
}

PackageError not_convertible(std::string message) {
  return package_error::PdfNotConvertible{std::move(message)};
}

// The fact matchers are built on their first use, which the routing of the document would wait
// for; built while the worker reads the file, they cost the conversion nothing.
void build_fact_matchers() {
  (void)factsheet::build_fact_pattern_set();
  (void)factsheet::build_fact_expressions();
  (void)factsheet::init_keyword_automaton();
}

}  // namespace

PackageError pdf_processing_error(const pdf::PdfBackendError& error) {
  PdfFailure cause = PdfFailure::Internal;
  if (std::holds_alternative<pdf::pdf_error::NotPdf>(error)) {
    cause = PdfFailure::NotPdf;
  } else if (std::holds_alternative<pdf::pdf_error::Malformed>(error)) {
    cause = PdfFailure::Unreadable;
  }
  return package_error::PdfFailed{pdf::to_display(error), cause};
}

Result<model::Document, PackageError> convert_pdf_with(pdf::PdfBackend& backend, InputFile input,
                                                       std::string_view input_sha256,
                                                       model::Profile profile,
                                                       std::string_view created_at) {
  auto preflight = backend.preflight(std::move(input.bytes), build_fact_matchers);
  if (!preflight.ok()) return make_err(pdf_processing_error(preflight.error()));
  const pdf::PdfSummary& summary = *preflight;
  if (summary.encrypted) return make_err(not_convertible("PDF is encrypted"));
  if (!summary.extraction_allowed) {
    return make_err(not_convertible("PDF permissions forbid text extraction"));
  }
  if (std::find(summary.page_classes.begin(), summary.page_classes.end(),
                pdf::PageClass::ImageOnly) != summary.page_classes.end()) {
    return make_err(not_convertible("PDF contains image-only pages; OCR is unavailable"));
  }

  model::Document document;
  document.document_id = "pdf_" + std::string(input_sha256.substr(0, 16));
  document.source = model::SourceInfo{input.filename, input.mime_type, std::string(input_sha256),
                                      summary.page_count};
  document.conversion =
      model::ConversionInfo{"quarvel-package", "0.1.0", profile, std::string(created_at), true};
  // Pages come over from the worker in batches: one hand-off between the threads per page would
  // cost more than a short page takes to convert.
  constexpr std::uint32_t kPagesPerRequest = 64;
  for (std::uint32_t first = 0; first < summary.page_count;) {
    const std::uint32_t count = std::min(kPagesPerRequest, summary.page_count - first);
    auto pages = backend.extract_pages(first, count);
    if (!pages.ok()) return make_err(pdf_processing_error(pages.error()));
    for (std::uint32_t i = 0; i < count; ++i) {
      pdf::PageContent& page = (*pages)[i];
      std::uint64_t k = 0;
      for (pdf::TextRun& run : page.text_runs) {
        document.blocks.push_back(run_block(run, first + i, page.page_index, ++k));
      }
    }
    first += count;
  }
  document.diagnostics = summary.diagnostics;
  return document;
}

Result<model::Document, PackageError> convert_pdf(InputFile input, std::string_view input_sha256,
                                                  model::Profile profile,
                                                  std::string_view created_at) {
  auto backend = pdf::PdfBackend::spawn();
  if (!backend.ok()) {
    // A worker that cannot be started is this program's fault, whatever the input.
    return make_err(package_error::PdfFailed{pdf::to_display(backend.error())});
  }
  return convert_pdf_with(*backend, std::move(input), input_sha256, profile, created_at);
}

}  // namespace quarvel::package
