// The package builder's public interface: build (or reuse) a package for one input, serve
// recoverable records back with rehydrate, and look up the built-in consuming-model registry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "factsheet/model_profile.h"
#include "model/enums.h"
#include "model/records.h"
#include "model/result.h"

namespace quarvel::package {

// ---- Request ----

// The optional settings of a build, in the order they take in the config record.
struct PackageOptions {
  std::optional<std::string> task;
  std::optional<std::string> model_profile_id;
  std::optional<model::ChunkPreset> chunk_preset;
  std::optional<std::uint64_t> budget;
  bool operator==(const PackageOptions&) const = default;
};

// Where the input comes from: a file the build reads whole, bytes the caller supplies (named
// "input.md"), or a file the caller has already read with read_input_file.
struct InputPath {
  std::filesystem::path path;
};
struct InputBytes {
  std::string bytes;
};
struct InputFile {
  std::string bytes;
  std::string filename;   // "input.md" or "input.pdf": the real path never enters a package
  std::string mime_type;  // "text/markdown" or "application/pdf"
};
using PackageInput = std::variant<InputPath, InputBytes, InputFile>;

// Inputs above this size are refused before they are read whole.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{1} << 30;

struct PackageRequest {
  PackageInput input;
  std::filesystem::path out_dir;  // the package root ".quarvel" goes below it
  model::Profile profile = model::Profile::MarkdownCanonical;
  PackageOptions options;
};

// ---- Progress ----

enum class PipelineStage : unsigned char { ReadInput, ParseMarkdown, RenderMarkdown, Package };

namespace progress {
struct StageStarted {
  PipelineStage stage = PipelineStage::ReadInput;
  bool operator==(const StageStarted&) const = default;
};
struct Diagnostic {
  model::Diagnostic diagnostic;
  bool operator==(const Diagnostic&) const = default;
};
struct StageDone {
  PipelineStage stage = PipelineStage::ReadInput;
  bool operator==(const StageDone&) const = default;
};
}  // namespace progress

using ProgressEvent =
    std::variant<progress::StageStarted, progress::Diagnostic, progress::StageDone>;

// Called once per event, in order, on the build's thread. It cannot fail the build.
using ProgressSink = std::function<void(ProgressEvent)>;

// The event's debug form, e.g. "StageStarted { stage: ReadInput }".
std::string progress_event_debug(const ProgressEvent& event);
// "progress=" + the debug form + "\n".
std::string format_progress_line(const ProgressEvent& event);
// Writes the progress line to `err`, flushed unless it reports a diagnostic (the stage line
// that follows flushes those); a failed write is ignored.
void print_progress_event(std::FILE* err, const ProgressEvent& event);

// ---- Report ----

struct PackageStats {
  std::uint32_t pages = 0;
  std::uint64_t blocks = 0;
  std::uint64_t facts = 0;
  std::uint32_t dense_pages = 0;
  bool operator==(const PackageStats&) const = default;
};

struct TokenAccounting {
  std::uint64_t source_tokens = 0;
  std::map<std::string, std::uint64_t> artifact_tokens;  // package-relative key -> tokens
  std::uint64_t total_artifact_tokens = 0;
  std::int32_t savings_bps = 0;  // basis points; negative when the package outweighs the input
  bool operator==(const TokenAccounting&) const = default;
};

struct PackageReport {
  model::Manifest manifest;
  std::vector<model::Diagnostic> diagnostics;
  PackageStats stats;
  std::filesystem::path package_dir;
  bool cached = false;
  std::string document_id;
  model::Profile profile = model::Profile::MarkdownCanonical;
  std::string config_sha256;
  TokenAccounting token_accounting;
};

// ---- Errors ----

// Whom a failed PDF conversion blames: this program (its PDF reader's worker stopped or failed)
// or the input (bytes that are not a PDF, a PDF that cannot be read).
enum class PdfFailure : unsigned char { Internal, NotPdf, Unreadable };

// The twelve cases of the builder's error, in their fixed order.
namespace package_error {
struct ProfileNotImplemented {
  model::Profile profile = model::Profile::VisionIngest;
  bool operator==(const ProfileNotImplemented&) const = default;
};
struct ModelProfileRequired {
  model::Profile profile = model::Profile::PromptLight;
  bool operator==(const ModelProfileRequired&) const = default;
};
struct ModelProfileMismatch {
  std::string requested;
  std::string resolved;
  bool operator==(const ModelProfileMismatch&) const = default;
};
struct UnknownModelProfile {
  std::string id;
  bool operator==(const UnknownModelProfile&) const = default;
};
struct ModelNotVerified {
  std::string id;
  std::string reason;
  bool operator==(const ModelNotVerified&) const = default;
};
struct PdfNotConvertible {
  std::string message;
  bool operator==(const PdfNotConvertible&) const = default;
};
struct PdfFailed {
  std::string message;
  PdfFailure cause = PdfFailure::Internal;
  bool operator==(const PdfFailed&) const = default;
};
struct DenseFailed {
  std::string message;
  bool operator==(const DenseFailed&) const = default;
};
struct BudgetTooSmall {
  std::uint64_t budget = 0;
  std::uint64_t required = 0;
  bool operator==(const BudgetTooSmall&) const = default;
};
struct Io {
  std::string context;  // a fixed operation phrase such as "read input"
  std::string path;
  std::string message;  // the system's error text
  bool operator==(const Io&) const = default;
};
struct Json {
  std::string context;
  std::string message;
  bool operator==(const Json&) const = default;
};
struct ConfigMismatch {
  std::string path;
  std::string found;
  std::string expected;
  bool operator==(const ConfigMismatch&) const = default;
};
}  // namespace package_error

using PackageError =
    std::variant<package_error::ProfileNotImplemented, package_error::ModelProfileRequired,
                 package_error::ModelProfileMismatch, package_error::UnknownModelProfile,
                 package_error::ModelNotVerified, package_error::PdfNotConvertible,
                 package_error::PdfFailed, package_error::DenseFailed,
                 package_error::BudgetTooSmall, package_error::Io, package_error::Json,
                 package_error::ConfigMismatch>;

// The user-facing message of an error.
std::string to_display(const PackageError& error);

// ---- Build ----

// Opens the file at `path` once (links followed, as for any path a user names) and reads it
// whole. Anything but a regular file is refused before a byte is read, so a pipe, a device or
// a directory can neither hang nor exhaust memory; so is a file larger than kMaxInputBytes (by
// its size first, then by reading at most one byte more, for a file that grows). The name and
// media type are "input.pdf" / "application/pdf" for bytes starting with "%PDF-" or a path
// whose extension is "pdf" in any letter case, else "input.md" / "text/markdown". Errors are
// the Io case with context "read input".
Result<InputFile, PackageError> read_input_file(const std::filesystem::path& path);

// Builds the package for one request, or returns the verified existing one (cached = true).
Result<PackageReport, PackageError> build_package(PackageRequest request, const ProgressSink& sink);

// build_package with print_progress_event on standard error as its sink.
Result<PackageReport, PackageError> build_package_with_progress(PackageRequest request);

// ---- Rehydrate ----

struct RehydratedRecord {
  std::string rec_id;
  std::string text;
  std::string original_text_sha256;
  std::vector<std::string> source_block_ids;
  std::vector<model::SourceSpan> source_spans;
  model::RehydratePolicy rehydrate_policy = model::RehydratePolicy::Allowed;
  bool operator==(const RehydratedRecord&) const = default;
};

namespace rehydrate_error {
struct NotFound {
  std::string id;
  std::string folder;
  bool operator==(const NotFound&) const = default;
};
struct PolicyDisabled {
  std::string id;
  bool operator==(const PolicyDisabled&) const = default;
};
struct UnsafePath {
  std::string id;
  std::string path;
  bool operator==(const UnsafePath&) const = default;
};
struct MismatchedId {
  std::string requested;
  std::string found;
  bool operator==(const MismatchedId&) const = default;
};
struct IntegrityMismatch {
  std::string id;
  std::string found;
  std::string expected;
  bool operator==(const IntegrityMismatch&) const = default;
};
struct Io {
  std::string context;
  std::string path;
  std::string message;
  bool operator==(const Io&) const = default;
};
struct Json {
  std::string context;
  std::string message;
  bool operator==(const Json&) const = default;
};
}  // namespace rehydrate_error

using RehydrateError =
    std::variant<rehydrate_error::NotFound, rehydrate_error::PolicyDisabled,
                 rehydrate_error::UnsafePath, rehydrate_error::MismatchedId,
                 rehydrate_error::IntegrityMismatch, rehydrate_error::Io, rehydrate_error::Json>;

std::string to_display(const RehydrateError& error);

// Returns the exact text behind one recoverable record of a package, checked against its digest.
// Reads only files inside the package directory and never follows a symbolic link there.
Result<RehydratedRecord, RehydrateError> rehydrate_record(const std::filesystem::path& package_dir,
                                                          std::string_view rec_id);

inline Result<RehydratedRecord, RehydrateError> rehydrate(const std::filesystem::path& package_dir,
                                                          std::string_view rec_id) {
  return rehydrate_record(package_dir, rec_id);
}

// ---- Built-in model registry ----

// Both registry entries, "text-only-default" then "verified-vision-example", read anew.
std::vector<factsheet::ModelProfile> list_model_profiles();

// The entry whose id equals `id` byte for byte, or UnknownModelProfile.
Result<factsheet::ModelProfile, PackageError> resolve_model_profile(std::string_view id);

}  // namespace quarvel::package
