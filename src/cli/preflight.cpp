#include <string>

#include "cli/handlers.h"
#include "cli/text.h"
#include "cli/tokens.h"
#include "model/ids.h"

namespace quarvel::cli {

namespace {

InputKind text_input_kind(std::string_view path) {
  const std::string_view ext = path_extension(path);
  if (is_valid_utf8(ext) &&
      (equals_ignore_ascii_case(ext, "md") || equals_ignore_ascii_case(ext, "markdown"))) {
    return InputKind::Markdown;
  }
  return InputKind::Text;
}

}  // namespace

HandlerResult run_preflight(const PathBytes& input_path) {
  auto read = read_input_file(CommandName::Preflight, input_path);
  if (!read) return make_err(std::move(read).error());
  const std::string& bytes = read.value().bytes;

  // A preflight reads nothing but the input, so the package estimate is the source estimate.
  const std::uint64_t tokens = estimate_tokens(bytes);
  const TokenEconomy economy = make_token_economy(bytes.size(), tokens, tokens);

  if (looks_like_pdf(input_path, bytes)) {
    // The PDF reader is not part of this build yet.
    return make_err(CommandError{"PDF preflight is not available in this build", "unsupported_pdf",
                                 std::nullopt, CommandName::Preflight, kExitUnsupported});
  }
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
  report.doc_shaped = true;
  report.floor_verdict = economy.floor_verdict;

  Envelope envelope = success_envelope(CommandName::Preflight);
  envelope.preflight = std::move(report);
  envelope.token_economy = economy;
  return envelope;
}

}  // namespace quarvel::cli
