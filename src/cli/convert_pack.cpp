#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/handlers.h"
#include "cli/input.h"
#include "cli/text.h"
#include "cli/tokens.h"
#include "model/record_read.h"
#include "package/package.h"
#include "package/token_estimate.h"

namespace quarvel::cli {

namespace {

using model::Profile;
namespace pe = package::package_error;

// The package files a reader of each profile reads, for the envelope's estimate.
std::vector<std::string_view> read_set(Profile profile) {
  switch (profile) {
    case Profile::MarkdownCanonical:
      return {"document.md"};
    case Profile::PromptSharp:
      return {"prompt.md"};
    case Profile::RagPackage:
      return {"rag/chunks.json", "factsheet.json"};
    case Profile::AuditPackage:
      return {"document.md", "factsheet.json", "diagnostics.json", "recoverable.json"};
    case Profile::PromptLight:  // with no dense page kept; see prompt_light_read_tokens
      return {"document.md"};
    case Profile::VisionIngest:
      return {};
  }
  return {};
}

std::uint64_t file_tokens(const package::PackageReport& report, std::string_view file) {
  // A file that cannot be read counts nothing; the build itself has already succeeded.
  auto bytes = read_whole_file((report.package_dir / std::string(file)).native());
  return bytes ? estimate_tokens(bytes.value()) : 0;
}

// The estimate of the Markdown of the blocks that no dense page shows, from the package's
// document.ir.json read one block at a time; 0 when the file cannot be read.
std::uint64_t sharp_markdown_tokens(const package::PackageReport& report) {
  auto ir = read_whole_file((report.package_dir / "document.ir.json").native());
  if (!ir) return 0;
  package::TokenEstimator sharp;
  auto read = model::read_document_json_each_block(ir.value(), [&](model::Block&& block) {
    if (block.routing.recommended_channel != model::Channel::DenseVisual) {
      sharp.add(block.markdown);
      sharp.add("\n\n");
    }
  });
  return read.ok() ? sharp.tokens() : 0;
}

// A reader of a prompt_light package with kept pages reads each page (at its image-token
// estimate), the fact sheet and the Markdown of every block that no page shows.
std::uint64_t prompt_light_read_tokens(const package::PackageReport& report) {
  std::uint64_t tokens = 0;
  bool pages = false;
  for (const auto& [key, path] : report.manifest.outputs) {
    if (!key.starts_with("dense/") || !key.ends_with(".meta.json")) continue;
    pages = true;
    auto bytes = read_whole_file((report.package_dir / path).native());
    if (!bytes) continue;
    auto meta = model::read_dense_page_meta_json(bytes.value());
    if (meta.ok()) tokens += meta->estimated_image_tokens;
  }
  if (!pages) return file_tokens(report, "document.md");
  return tokens + file_tokens(report, "factsheet.json") + sharp_markdown_tokens(report);
}

CommandError lossy_refusal(std::string_view profile, CommandName command) {
  return CommandError{
      "profile " + std::string(profile) +
          " requires a verified dense model profile; nearest_safe_profile=" + "prompt_sharp",
      "lossy_profile_fail_closed", "prompt_sharp", command, kExitBadArgs};
}

}  // namespace

TokenEconomy token_economy_for_package(std::string_view input,
                                       const package::PackageReport& report) {
  return token_economy_for_package(input.size(), estimate_tokens(input), report);
}

TokenEconomy token_economy_for_package(std::uint64_t source_bytes, std::uint64_t source_tokens,
                                       const package::PackageReport& report) {
  std::uint64_t package_tokens = 0;
  if (report.profile == Profile::PromptLight) {
    package_tokens = prompt_light_read_tokens(report);
  } else {
    for (const std::string_view file : read_set(report.profile)) {
      package_tokens += file_tokens(report, file);
    }
  }
  return make_token_economy(source_bytes, source_tokens, package_tokens);
}

CommandError package_error_to_command_error(CommandName command,
                                            const package::PackageError& error) {
  const std::string display = package::to_display(error);
  if (const auto* e = std::get_if<pe::ProfileNotImplemented>(&error)) {
    return bad_args("unsupported profile: " + std::string(model::wire_name(e->profile)) +
                        "; nearest_safe_profile=markdown_canonical",
                    command);
  }
  if (const auto* e = std::get_if<pe::ModelProfileRequired>(&error)) {
    return lossy_refusal(model::wire_name(e->profile), command);
  }
  if (std::holds_alternative<pe::ModelProfileMismatch>(error) ||
      std::holds_alternative<pe::UnknownModelProfile>(error) ||
      std::holds_alternative<pe::ModelNotVerified>(error)) {
    return lossy_refusal("prompt_light", command);
  }
  if (std::holds_alternative<pe::PdfNotConvertible>(error)) {
    return CommandError{display, "pdf_not_convertible", std::nullopt, command, kExitUnsupported};
  }
  if (const auto* e = std::get_if<pe::PdfFailed>(&error)) {
    // As preflight answers for the same file: the input is to blame, not this program.
    if (e->cause == package::PdfFailure::NotPdf) {
      return CommandError{display, "not_pdf", std::nullopt, command, kExitUnsupported};
    }
    if (e->cause == package::PdfFailure::Unreadable) {
      return CommandError{display, "unsupported_pdf", std::nullopt, command, kExitUnsupported};
    }
  }
  if (std::holds_alternative<pe::BudgetTooSmall>(error)) return bad_args(display, command);
  if (const auto* e = std::get_if<pe::Io>(&error)) {
    if (e->context == "read input") return bad_args(e->message, command);
    if (e->context == "decode utf-8 markdown input") {
      return CommandError{e->message, "unsupported_text_encoding", std::nullopt, command,
                          kExitUnsupported};
    }
  }
  return internal_error(display, command);
}

namespace {

HandlerResult convert_pack(CommandName command, const ConvertOptions& options,
                           ProgressMode progress) {
  auto read = read_input_file(command, options.input_path);
  if (!read) return make_err(std::move(read).error());
  package::InputFile input = std::move(read).value();
  const std::string& bytes = input.bytes;

  const bool pdf = looks_like_pdf(options.input_path, bytes);
  if (command == CommandName::Pack && pdf && options.profile != Profile::PromptLight) {
    return make_err(
        CommandError{"PDF pack is only available for profile prompt_light; use convert --profile "
                     "markdown_canonical",
                     "pdf_pack_wave3", std::nullopt, command, kExitUnsupported});
  }
  if (!pdf && !is_valid_utf8(bytes)) {
    return make_err(CommandError{"Wave 2 package conversion requires UTF-8 markdown/text input",
                                 "unsupported_text_encoding", std::nullopt, command,
                                 kExitUnsupported});
  }

  // The builder gets the very bytes read here, with the name and media type decided from the
  // path, and never opens the input again: a pipe or a file that changes meanwhile could
  // otherwise give it other bytes than the ones checked and estimated here.
  const std::uint64_t source_bytes = bytes.size();
  // A PDF is estimated over its raw bytes, as preflight estimates it.
  const std::uint64_t source_tokens = estimate_tokens(bytes);
  package::PackageRequest request;
  request.input = std::move(input);
  request.out_dir = std::filesystem::path(options.out_dir);
  request.profile = options.profile;
  request.options = package::PackageOptions{options.task, options.model_profile_id,
                                            options.chunk_preset, options.budget};
  auto built = progress == ProgressMode::StandardError
                   ? package::build_package_with_progress(std::move(request))
                   : package::build_package(std::move(request), [](package::ProgressEvent) {});
  if (!built) return make_err(package_error_to_command_error(command, built.error()));

  Envelope envelope = success_envelope(command);
  envelope.token_economy = token_economy_for_package(source_bytes, source_tokens, built.value());
  envelope.report = std::move(built).value();
  return envelope;
}

}  // namespace

HandlerResult run_convert_pack_with_progress(CommandName command, const ConvertOptions& options) {
  return convert_pack(command, options, ProgressMode::StandardError);
}

HandlerResult run_convert_pack(CommandName command, const ConvertOptions& options) {
  return convert_pack(command, options, ProgressMode::Silent);
}

}  // namespace quarvel::cli
