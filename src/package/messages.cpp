// Display texts of the builder's and rehydrate's errors, and the debug form of progress events.
#include <string>

#include "package/debug_text.h"
#include "package/package.h"

namespace quarvel::package {
namespace {

// Overloaded merges several lambdas into one visitor, so std::visit calls the lambda whose
// parameter matches the active alternative. Every error and event variant below is handled this
// way, and an alternative with no matching lambda does not compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Deduction guide: lets Overloaded{lambda, lambda, ...} deduce its base types from the lambdas
// passed in, so call sites never have to name the lambda types.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Spells each stage as its enumerator is named. It is used for the debug form of StageStarted and
// StageDone.
std::string_view stage_name(PipelineStage stage) {
  switch (stage) {
    case PipelineStage::ReadInput:
      return "ReadInput";
    case PipelineStage::ParseMarkdown:
      return "ParseMarkdown";
    case PipelineStage::RenderMarkdown:
      return "RenderMarkdown";
    case PipelineStage::Package:
      return "Package";
  }
  // Reached only for a value outside the four listed enumerators, such as one cast from an
  // integer. It falls back to "Package", so the function returns a name in every case.
  return "Package";
}

// Writes a diagnostic in a struct-like debug form. Optional fields appear as Some(...) wrapped in
// their type name, or as None, and the message and block id go through append_debug_quoted.
// Example: page 3 and no block give "page: Some(PageNo(3)), block_id: None".
void append_diagnostic_debug(std::string& out, const model::Diagnostic& d) {
  out += "Diagnostic { severity: ";
  out += model::display_name(d.severity);
  out += ", code: ";
  out += model::display_name(d.code);
  out += ", message: ";
  append_debug_quoted(out, d.message);
  out += ", page: ";
  if (d.page) {
    out += "Some(PageNo(" + std::to_string(*d.page) + "))";
  } else {
    out += "None";
  }
  out += ", block_id: ";
  if (d.block_id) {
    out += "Some(BlockId(";
    append_debug_quoted(out, *d.block_id);
    out += "))";
  } else {
    out += "None";
  }
  out += " }";
}

// Shared by the Io cases of both error types so that they read alike. Example: context "write",
// path "out/a.json" and message "disk full" give "write failed for out/a.json: disk full".
std::string io_display(const std::string& context, const std::string& path,
                       const std::string& message) {
  return context + " failed for " + path + ": " + message;
}

}  // namespace

// Turns each PackageError alternative into a one-line message built from its fields. Enum values
// are named through model::display_name.
std::string to_display(const PackageError& error) {
  using namespace package_error;
  return std::visit(
      Overloaded{
          [](const ProfileNotImplemented& e) {
            // The text names prompt_sharp as the nearest safe profile, whatever profile was
            // requested.
            return "profile " + std::string(model::display_name(e.profile)) +
                   " is not implemented in Wave 2; nearest_safe_profile=prompt_sharp";
          },
          [](const ModelProfileRequired& e) {
            return "model profile is required for " + std::string(model::display_name(e.profile));
          },
          [](const ModelProfileMismatch& e) {
            return "requested model profile " + e.requested + " did not match resolved profile " +
                   e.resolved;
          },
          [](const UnknownModelProfile& e) { return "unknown model profile " + e.id; },
          [](const ModelNotVerified& e) {
            return "model profile " + e.id + " is not verified for dense reading: " + e.reason;
          },
          [](const PdfNotConvertible& e) { return "PDF cannot be converted: " + e.message; },
          [](const PdfFailed& e) { return "PDF processing failed: " + e.message; },
          [](const DenseFailed& e) { return "dense rendering failed: " + e.message; },
          [](const BudgetTooSmall& e) {
            // Example: budget 500 and required 820 give "token budget 500 cannot fit exact text;
            // minimum safe package requires 820 tokens".
            return "token budget " + std::to_string(e.budget) +
                   " cannot fit exact text; minimum safe package requires " +
                   std::to_string(e.required) + " tokens";
          },
          [](const Io& e) { return io_display(e.context, e.path, e.message); },
          [](const Json& e) {
            return "JSON serialization failed for " + e.context + ": " + e.message;
          },
          [](const ConfigMismatch& e) {
            return "existing package at " + e.path + " has config_sha256 " + e.found +
                   ", expected " + e.expected;
          },
      },
      error);
}

// Same scheme for rehydrate errors; its Io and Json texts match the PackageError ones word for
// word.
std::string to_display(const RehydrateError& error) {
  using namespace rehydrate_error;
  return std::visit(
      Overloaded{
          [](const NotFound& e) { return "recoverable " + e.id + " not found in " + e.folder; },
          [](const PolicyDisabled& e) { return "rehydrate policy disabled for " + e.id; },
          [](const UnsafePath& e) {
            return "recoverable path for " + e.id + " is unsafe: " + e.path;
          },
          [](const MismatchedId& e) {
            return "recoverable metadata for " + e.requested + " had mismatched id " + e.found;
          },
          [](const IntegrityMismatch& e) {
            return "integrity mismatch for " + e.id + ": found " + e.found + ", expected " +
                   e.expected;
          },
          [](const Io& e) { return io_display(e.context, e.path, e.message); },
          [](const Json& e) {
            return "JSON serialization failed for " + e.context + ": " + e.message;
          },
      },
      error);
}

// Each lambda appends into the shared out by reference, so the visit itself returns nothing and
// out carries the result.
std::string progress_event_debug(const ProgressEvent& event) {
  std::string out;
  std::visit(Overloaded{
                 [&](const progress::StageStarted& e) {
                   out += "StageStarted { stage: ";
                   out += stage_name(e.stage);
                   out += " }";
                 },
                 [&](const progress::Diagnostic& e) {
                   out += "Diagnostic { diagnostic: ";
                   append_diagnostic_debug(out, e.diagnostic);
                   out += " }";
                 },
                 [&](const progress::StageDone& e) {
                   out += "StageDone { stage: ";
                   out += stage_name(e.stage);
                   out += " }";
                 },
             },
             event);
  return out;
}

// Example: StageDone for ParseMarkdown gives "progress=StageDone { stage: ParseMarkdown }\n".
std::string format_progress_line(const ProgressEvent& event) {
  return "progress=" + progress_event_debug(event) + "\n";
}

void print_progress_event(std::FILE* err, const ProgressEvent& event) {
  // The line is built whole first, so a single fwrite carries it rather than one write per piece.
  const std::string line = format_progress_line(event);
  // A progress line that cannot be written is dropped; the build goes on.
  (void)std::fwrite(line.data(), 1, line.size(), err);
  // A document can carry thousands of diagnostics, reported in one burst: when the stream is
  // buffered they go out together with the next stage line rather than one write each.
  if (!std::holds_alternative<progress::Diagnostic>(event)) (void)std::fflush(err);
}

}  // namespace quarvel::package
