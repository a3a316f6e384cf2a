/*
 * Builds the preflight report for one input file by reading it and estimating its tokens. Bytes
 * that look like a PDF go to a PDF backend worker; anything else takes a text path that accepts
 * only non-blank UTF-8. Both paths put a PreflightReport and the same TokenEconomy into a success
 * envelope. Each failure becomes a CommandError carrying an error code and an exit code.
 */
#include <string>
#include <variant>

#include "cli/handlers.h"
#include "cli/text.h"
#include "cli/tokens.h"
#include "model/ids.h"
#include "pdf/backend.h"

namespace quarvel::cli {

namespace {

// Only a valid UTF-8 extension equal to md or markdown, in any ASCII case, counts as Markdown. For
// example, notes.MD is Markdown, while notes.txt is Text.
InputKind text_input_kind(std::string_view path) {
  const std::string_view ext = path_extension(path);
  if (is_valid_utf8(ext) &&
      (equals_ignore_ascii_case(ext, "md") || equals_ignore_ascii_case(ext, "markdown"))) {
    return InputKind::Markdown;
  }
  return InputKind::Text;
}

// Empty breaks to the return after the switch, so any value outside the three named cases maps to
// Empty.
PageClass envelope_page_class(pdf::PageClass page_class) {
  switch (page_class) {
    case pdf::PageClass::Text:
      return PageClass::Text;
    case pdf::PageClass::ImageOnly:
      return PageClass::ImageOnly;
    case pdf::PageClass::Mixed:
      return PageClass::Mixed;
    case pdf::PageClass::Empty:
      break;
  }
  return PageClass::Empty;
}

// The PDF report: the file is analysed on a worker of its own, released before returning. The
// worker takes the bytes over.
HandlerResult preflight_pdf(const PathBytes& input_path, std::string bytes,
                            const TokenEconomy& economy) {
  // Failing to start the worker is an internal error, not a verdict on the file.
  auto backend = pdf::PdfBackend::spawn();
  if (!backend.ok()) {
    return make_err(CommandError{pdf::to_display(backend.error()), "internal_error", std::nullopt,
                                 CommandName::Preflight, kExitInternal});
  }
  // The size is taken before the bytes are moved into the worker.
  const std::uint64_t source_bytes = bytes.size();
  auto analysed = backend->preflight(std::move(bytes));
  // The worker is stopped before the result is inspected, so every return below leaves it stopped.
  backend->stop();
  if (!analysed.ok()) {
    // A missing reader ends with an internal exit. Any other analysis failure is unsupported
    // input, coded not_pdf or unsupported_pdf.
    if (std::holds_alternative<pdf::pdf_error::ReaderUnavailable>(analysed.error())) {
      return make_err(CommandError{pdf::to_display(analysed.error()), "internal_error",
                                   std::nullopt, CommandName::Preflight, kExitInternal});
    }
    const bool not_pdf = std::holds_alternative<pdf::pdf_error::NotPdf>(analysed.error());
    return make_err(CommandError{pdf::to_display(analysed.error()),
                                 not_pdf ? "not_pdf" : "unsupported_pdf", std::nullopt,
                                 CommandName::Preflight, kExitUnsupported});
  }
  pdf::PdfSummary& summary = *analysed;

  PdfInfo info;
  info.bytes_sha256 = summary.bytes_sha256;
  info.page_count = summary.page_count;
  info.encrypted = summary.encrypted;
  info.extraction_allowed = summary.extraction_allowed;
  info.pdf_version = summary.pdf_version;
  info.producer = summary.producer;
  // Text is extractable only if the file is unencrypted, extraction is allowed and at least one
  // page is Text or Mixed. A file of only image-only or empty pages gives false.
  bool has_text_page = false;
  for (const pdf::PageClass page_class : summary.page_classes) {
    info.page_classes.push_back(envelope_page_class(page_class));
    has_text_page =
        has_text_page || page_class == pdf::PageClass::Text || page_class == pdf::PageClass::Mixed;
  }
  info.has_extractable_text = !summary.encrypted && summary.extraction_allowed && has_text_page;

  PreflightReport report;
  report.input_path = input_path;
  report.input_kind = InputKind::Pdf;
  // The analysis took the same digest of the same bytes.
  report.source_sha256 = summary.bytes_sha256;
  report.source_bytes = source_bytes;
  report.est_source_tokens = economy.est_source_tokens;
  report.doc_shaped = info.has_extractable_text;
  report.floor_verdict = economy.floor_verdict;
  report.pdf = std::move(info);
  report.diagnostics = std::move(summary.diagnostics);

  Envelope envelope = success_envelope(CommandName::Preflight);
  envelope.preflight = std::move(report);
  envelope.token_economy = economy;
  return envelope;
}

}  // namespace

HandlerResult run_preflight(const PathBytes& input_path) {
  auto read = read_input_file(CommandName::Preflight, input_path);
  if (!read) return make_err(std::move(read).error());
  std::string& bytes = read.value().bytes;

  // A preflight reads nothing but the input, so the package estimate is the source estimate.
  const std::uint64_t tokens = estimate_tokens(bytes);
  const TokenEconomy economy = make_token_economy(bytes.size(), tokens, tokens);

  if (looks_like_pdf(input_path, bytes)) {
    return preflight_pdf(input_path, std::move(bytes), economy);
  }
  // A file holding only spaces and line feeds passes this check but fails the next one with
  // zero_text_input.
  if (!is_valid_utf8(bytes)) {
    return make_err(CommandError{"Wave 2 preflight supports PDF and UTF-8 markdown/text inputs",
                                 "unsupported_text_encoding", std::nullopt, CommandName::Preflight,
                                 kExitUnsupported});
  }
  if (!has_non_whitespace(bytes)) {
    return make_err(CommandError{"input contains no text", "zero_text_input", std::nullopt,
                                 CommandName::Preflight, kExitUnsupported});
  }

  PreflightReport report;
  report.input_path = input_path;
  report.input_kind = text_input_kind(input_path);
  report.source_sha256 = model::sha256_hex_string(bytes);
  report.source_bytes = bytes.size();
  report.est_source_tokens = tokens;
  // Text that passed the checks above is always doc-shaped, and no PDF info is set.
  report.doc_shaped = true;
  report.floor_verdict = economy.floor_verdict;

  Envelope envelope = success_envelope(CommandName::Preflight);
  envelope.preflight = std::move(report);
  envelope.token_economy = economy;
  return envelope;
}

}  // namespace quarvel::cli
