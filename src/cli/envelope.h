// The envelope: the one JSON record every command answers with, its report records, the
// CommandError of every parser and handler, and the compact writer shared by both output forms.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "model/json_write.h"
#include "model/records.h"
#include "model/result.h"
#include "package/package.h"

namespace quarvel::cli {

inline constexpr std::string_view kEngineVersion = "0.1.0";
inline constexpr std::string_view kSkillName = "tolvar";

// Paths are held as the platform's bytes; on Linux they need not be valid UTF-8, and the
// envelope writer refuses those that are not.
using PathBytes = std::string;

enum class CommandName : unsigned char {
  Version,
  Preflight,
  Convert,
  Pack,
  Rehydrate,
  Profiles,
  Eval,
  Skill,
  Doctor,
  Demo,
  Error,
};

enum class FloorVerdict : unsigned char { BelowFloor, GrayZone, AboveFloor };
enum class InputKind : unsigned char { Markdown, Text, Pdf };
enum class PageClass : unsigned char { Text, ImageOnly, Mixed, Empty };
enum class Harness : unsigned char { Claude, Codex };
enum class SkillAction : unsigned char { Install, Status, Uninstall };

// Process exit codes of the command line.
inline constexpr std::uint8_t kExitOk = 0;
inline constexpr std::uint8_t kExitBadArgs = 2;
inline constexpr std::uint8_t kExitUnsupported = 3;
inline constexpr std::uint8_t kExitInternal = 4;

// The error of every argument check and command handler.
struct CommandError {
  std::string message;
  std::string code;  // snake_case, e.g. "bad_args"
  std::optional<std::string> nearest_safe_profile;
  std::optional<CommandName> command;  // absent: the envelope reports the command `error`
  std::uint8_t exit_code = kExitBadArgs;
  bool operator==(const CommandError&) const = default;
};

// Shorthands for the common error shapes.
CommandError bad_args(std::string message, std::optional<CommandName> command = std::nullopt);
CommandError internal_error(std::string message, std::optional<CommandName> command);

struct CliError {
  std::string code;
  std::string message;
  std::uint8_t exit_code = 0;
  std::optional<std::string> nearest_safe_profile;  // left out when absent
  bool operator==(const CliError&) const = default;
};

struct TokenEconomy {
  std::string method{"chars_div_4_estimate_v0"};
  std::uint64_t source_bytes = 0;
  std::uint64_t est_source_tokens = 0;
  std::uint64_t est_package_read_tokens = 0;
  double est_savings_pct = 0.0;
  FloorVerdict floor_verdict = FloorVerdict::BelowFloor;
  bool operator==(const TokenEconomy&) const = default;
};

struct ModelProfileSummary {
  std::string id;
  std::string display_name;
  bool text_first = true;
  bool supports_dense_visual = false;
  bool verified_dense_visual = false;
  std::string default_lossiness;
  bool operator==(const ModelProfileSummary&) const = default;
};

struct ProfileReport {
  std::vector<std::string> profiles;
  std::vector<ModelProfileSummary> model_profiles;
  bool dense_visual_profiles_enabled = false;
  bool operator==(const ProfileReport&) const = default;
};

struct PdfInfo {
  std::string bytes_sha256;
  std::uint32_t page_count = 0;
  bool encrypted = false;
  bool extraction_allowed = true;
  std::string pdf_version;
  std::optional<std::string> producer;  // left out when absent
  std::vector<PageClass> page_classes;
  bool has_extractable_text = false;
  bool operator==(const PdfInfo&) const = default;
};

struct PreflightReport {
  PathBytes input_path;
  InputKind input_kind = InputKind::Text;
  std::string source_sha256;
  std::uint64_t source_bytes = 0;
  std::uint64_t est_source_tokens = 0;
  bool doc_shaped = true;
  FloorVerdict floor_verdict = FloorVerdict::BelowFloor;
  std::optional<PdfInfo> pdf;  // left out when absent
  std::vector<model::Diagnostic> diagnostics;
  bool operator==(const PreflightReport&) const = default;
};

struct SkillTarget {
  Harness harness = Harness::Claude;
  PathBytes path;
  std::string state;
  std::optional<PathBytes> backup_path;  // left out when absent
  bool operator==(const SkillTarget&) const = default;
};

struct SkillReport {
  std::string action;
  std::string skill_name{kSkillName};
  std::vector<SkillTarget> targets;
  bool operator==(const SkillReport&) const = default;
};

struct DoctorReport {
  std::string version{kEngineVersion};
  std::string skill_name{kSkillName};
  std::vector<SkillTarget> targets;
  bool operator==(const DoctorReport&) const = default;
};

struct DemoInfo {
  std::string skill_name{kSkillName};
  std::string install_command;
  std::string status_command;
  bool operator==(const DemoInfo&) const = default;
};

// The evaluation scorecard. Its nested values are free-form JSON, held as compact JSON texts;
// the writer emits the members in ascending byte order of their keys.
struct Scorecard {
  std::string run_id;
  std::string engine_version;
  std::string corpus_lock_sha256;
  std::map<std::string, std::string> hardware;  // key -> compact JSON value
  std::map<std::string, std::string> metrics;   // key -> compact JSON value
  std::vector<std::string> gates;               // compact JSON values
  std::vector<std::string> negative_results;    // compact JSON values
  bool operator==(const Scorecard&) const = default;
};

struct Envelope {
  std::string schema_version{model::kSchemaVersion};
  bool ok = true;
  CommandName command = CommandName::Error;
  std::optional<std::string> version;
  std::optional<std::vector<std::string>> profiles;
  std::optional<ProfileReport> profile_report;
  std::optional<PreflightReport> preflight;
  std::optional<package::PackageReport> report;
  std::optional<package::RehydratedRecord> rehydrated;
  std::optional<Scorecard> scorecard;
  std::optional<TokenEconomy> token_economy;
  std::optional<SkillReport> skill;
  std::optional<DoctorReport> doctor;
  std::optional<DemoInfo> demo;
  std::optional<CliError> error;
};

Envelope success_envelope(CommandName command);
Envelope failure_envelope(const CommandError& error);

// The only failure of the envelope writer: a path that is not valid UTF-8.
struct EnvelopeWriteError {
  std::string message;  // "path contains invalid UTF-8 characters"
  bool operator==(const EnvelopeWriteError&) const = default;
};

// Appends the envelope's compact JSON text (no line feed) to the writer. On failure the
// writer holds a cut-off text, which callers discard.
Result<Unit, EnvelopeWriteError> write_envelope_json(model::CompactWriter& w,
                                                     const Envelope& envelope);

// The envelope's complete compact JSON text, or the writer's error.
Result<std::string, EnvelopeWriteError> envelope_to_json(const Envelope& envelope);

}  // namespace quarvel::cli

namespace quarvel::model {

template <>
struct EnumNames<cli::CommandName> {
  static constexpr std::size_t count = 11;
  static constexpr std::array<std::string_view, 11> wire = {
      "version", "preflight", "convert", "pack", "rehydrate", "profiles",
      "eval",    "skill",     "doctor",  "demo", "error"};
  static constexpr std::array<std::string_view, 11> display = {"", "", "", "", "", "",
                                                               "", "", "", "", ""};
  static constexpr std::string_view type_name = "CommandName";
};

template <>
struct EnumNames<cli::FloorVerdict> {
  static constexpr std::size_t count = 3;
  static constexpr std::array<std::string_view, 3> wire = {"below_floor", "gray_zone",
                                                           "above_floor"};
  static constexpr std::array<std::string_view, 3> display = {"", "", ""};
  static constexpr std::string_view type_name = "FloorVerdict";
};

template <>
struct EnumNames<cli::InputKind> {
  static constexpr std::size_t count = 3;
  static constexpr std::array<std::string_view, 3> wire = {"markdown", "text", "pdf"};
  static constexpr std::array<std::string_view, 3> display = {"", "", ""};
  static constexpr std::string_view type_name = "InputKind";
};

template <>
struct EnumNames<cli::PageClass> {
  static constexpr std::size_t count = 4;
  static constexpr std::array<std::string_view, 4> wire = {"text", "image_only", "mixed", "empty"};
  static constexpr std::array<std::string_view, 4> display = {"", "", "", ""};
  static constexpr std::string_view type_name = "PageClass";
};

template <>
struct EnumNames<cli::Harness> {
  static constexpr std::size_t count = 2;
  static constexpr std::array<std::string_view, 2> wire = {"claude", "codex"};
  static constexpr std::array<std::string_view, 2> display = {"", ""};
  static constexpr std::string_view type_name = "Harness";
};

template <>
struct EnumNames<cli::SkillAction> {
  static constexpr std::size_t count = 3;
  static constexpr std::array<std::string_view, 3> wire = {"install", "status", "uninstall"};
  static constexpr std::array<std::string_view, 3> display = {"", "", ""};
  static constexpr std::string_view type_name = "SkillAction";
};

}  // namespace quarvel::model
