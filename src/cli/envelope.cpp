/*
 * Serializes the envelope that every command answers with, writing straight into a CompactWriter
 * in a fixed member order. write_envelope_json emits the members every envelope has, then each
 * optional report only when it is set. The report writers that contain a path return a WriteResult
 * and pass a path's UTF-8 failure up, which aborts the whole write. The other writers cannot fail
 * and return nothing. envelope_to_json runs this on a fresh writer and returns its text or the
 * error, and the functions after the anonymous namespace build the CommandError and Envelope
 * values themselves.
 */
#include "cli/envelope.h"

#include <utility>

#include "cli/text.h"
#include "model/record_write.h"

namespace quarvel::cli {

namespace {

using model::CompactWriter;
using WriteResult = Result<Unit, EnvelopeWriteError>;

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// A path member: its key is written first, then the path is checked, as the one place where
// the writer can fail.
WriteResult write_path_field(CompactWriter& w, std::string_view name, const PathBytes& path) {
  w.key(name);
  if (!is_valid_utf8(path)) return make_err(EnvelopeWriteError{std::string(kInvalidPath)});
  w.value_string(path);
  return Unit{};
}

void write_cli_error_json(CompactWriter& w, const CliError& error) {
  w.begin_object();
  w.field_string("code", error.code);
  w.field_string("message", error.message);
  w.field_u64("exit_code", error.exit_code);
  // The optional is tested here, so an absent profile leaves the member out of the JSON rather
  // than writing null.
  if (error.nearest_safe_profile)
    w.field_string("nearest_safe_profile", *error.nearest_safe_profile);
  w.end_object();
}

void write_token_economy_json(CompactWriter& w, const TokenEconomy& economy) {
  w.begin_object();
  w.field_string("method", economy.method);
  w.field_u64("source_bytes", economy.source_bytes);
  w.field_u64("est_source_tokens", economy.est_source_tokens);
  w.field_u64("est_package_read_tokens", economy.est_package_read_tokens);
  w.field_f64("est_savings_pct", economy.est_savings_pct);
  w.field_enum("floor_verdict", economy.floor_verdict);
  w.end_object();
}

void write_model_profile_summary_json(CompactWriter& w, const ModelProfileSummary& summary) {
  w.begin_object();
  w.field_string("id", summary.id);
  w.field_string("display_name", summary.display_name);
  w.field_bool("text_first", summary.text_first);
  w.field_bool("supports_dense_visual", summary.supports_dense_visual);
  w.field_bool("verified_dense_visual", summary.verified_dense_visual);
  w.field_string("default_lossiness", summary.default_lossiness);
  w.end_object();
}

void write_profile_report_json(CompactWriter& w, const ProfileReport& report) {
  w.begin_object();
  w.field_string_list("profiles", report.profiles);
  w.field_list("model_profiles", report.model_profiles, write_model_profile_summary_json);
  w.field_bool("dense_visual_profiles_enabled", report.dense_visual_profiles_enabled);
  w.end_object();
}

void write_pdf_info_json(CompactWriter& w, const PdfInfo& pdf) {
  w.begin_object();
  w.field_string("bytes_sha256", pdf.bytes_sha256);
  w.field_u64("page_count", pdf.page_count);
  w.field_bool("encrypted", pdf.encrypted);
  w.field_bool("extraction_allowed", pdf.extraction_allowed);
  w.field_string("pdf_version", pdf.pdf_version);
  if (pdf.producer) w.field_string("producer", *pdf.producer);
  // Each page class is written by its wire name from EnumNames, one entry per page in
  // page_classes.
  w.field_enum_list("page_classes", pdf.page_classes);
  w.field_bool("has_extractable_text", pdf.has_extractable_text);
  w.end_object();
}

WriteResult write_preflight_report_json(CompactWriter& w, const PreflightReport& report) {
  w.begin_object();
  // Written first, so an input path that is not valid UTF-8 stops the report before any other
  // member is emitted.
  if (auto r = write_path_field(w, "input_path", report.input_path); !r) return r;
  w.field_enum("input_kind", report.input_kind);
  w.field_string("source_sha256", report.source_sha256);
  w.field_u64("source_bytes", report.source_bytes);
  w.field_u64("est_source_tokens", report.est_source_tokens);
  w.field_bool("doc_shaped", report.doc_shaped);
  w.field_enum("floor_verdict", report.floor_verdict);
  if (report.pdf) {
    w.key("pdf");
    write_pdf_info_json(w, *report.pdf);
  }
  // Diagnostics are always written, as an empty list when there are none.
  w.field_list("diagnostics", report.diagnostics, model::write_diagnostic_json_compact);
  w.end_object();
  return Unit{};
}

WriteResult write_skill_target_json(CompactWriter& w, const SkillTarget& target) {
  w.begin_object();
  w.field_enum("harness", target.harness);
  if (auto r = write_path_field(w, "path", target.path); !r) return r;
  w.field_string("state", target.state);
  // The backup path is written only when present, and it goes through the same UTF-8 check as the
  // target path.
  if (target.backup_path) {
    if (auto r = write_path_field(w, "backup_path", *target.backup_path); !r) return r;
  }
  w.end_object();
  return Unit{};
}

// The array is written by hand so that a target whose path fails can return its error at once,
// leaving the array unclosed in text the caller discards.
WriteResult write_skill_targets_json(CompactWriter& w, const std::vector<SkillTarget>& targets) {
  w.key("targets");
  w.begin_array();
  for (const SkillTarget& target : targets) {
    w.element();
    if (auto r = write_skill_target_json(w, target); !r) return r;
  }
  w.end_array();
  return Unit{};
}

WriteResult write_skill_report_json(CompactWriter& w, const SkillReport& report) {
  w.begin_object();
  w.field_string("action", report.action);
  w.field_string("skill_name", report.skill_name);
  if (auto r = write_skill_targets_json(w, report.targets); !r) return r;
  w.end_object();
  return Unit{};
}

WriteResult write_doctor_report_json(CompactWriter& w, const DoctorReport& report) {
  w.begin_object();
  w.field_string("version", report.version);
  w.field_string("skill_name", report.skill_name);
  if (auto r = write_skill_targets_json(w, report.targets); !r) return r;
  w.end_object();
  return Unit{};
}

void write_demo_info_json(CompactWriter& w, const DemoInfo& demo) {
  w.begin_object();
  w.field_string("skill_name", demo.skill_name);
  w.field_string("install_command", demo.install_command);
  w.field_string("status_command", demo.status_command);
  w.end_object();
}

void write_package_stats_json(CompactWriter& w, const package::PackageStats& stats) {
  w.begin_object();
  w.field_u64("pages", stats.pages);
  w.field_u64("blocks", stats.blocks);
  w.field_u64("facts", stats.facts);
  w.field_u64("dense_pages", stats.dense_pages);
  w.end_object();
}

void write_token_accounting_json(CompactWriter& w, const package::TokenAccounting& accounting) {
  w.begin_object();
  w.field_u64("source_tokens", accounting.source_tokens);
  w.key("artifact_tokens");
  w.begin_object();
  // Each artifact's path becomes a member key holding its token count, in the container's
  // iteration order.
  for (const auto& [path, tokens] : accounting.artifact_tokens) w.field_u64(path, tokens);
  w.end_object();
  w.field_u64("total_artifact_tokens", accounting.total_artifact_tokens);
  // Written as a signed integer, so a value below zero keeps its sign in the JSON.
  w.field_i64("savings_bps", accounting.savings_bps);
  w.end_object();
}

WriteResult write_package_report_json(CompactWriter& w, const package::PackageReport& report) {
  w.begin_object();
  w.key("manifest");
  model::write_manifest_json_compact(w, report.manifest);
  w.field_list("diagnostics", report.diagnostics, model::write_diagnostic_json_compact);
  w.key("stats");
  write_package_stats_json(w, report.stats);
  // The directory's native string is the text checked for UTF-8; on Linux that string is the
  // path's raw bytes.
  if (auto r = write_path_field(w, "package_dir", report.package_dir.native()); !r) return r;
  w.field_bool("cached", report.cached);
  w.field_string("document_id", report.document_id);
  w.field_enum("profile", report.profile);
  w.field_string("config_sha256", report.config_sha256);
  w.key("token_accounting");
  write_token_accounting_json(w, report.token_accounting);
  w.end_object();
  return Unit{};
}

void write_rehydrated_record_json(CompactWriter& w, const package::RehydratedRecord& record) {
  w.begin_object();
  w.field_string("rec_id", record.rec_id);
  w.field_string("text", record.text);
  w.field_string("original_text_sha256", record.original_text_sha256);
  w.field_string_list("source_block_ids", record.source_block_ids);
  w.field_list("source_spans", record.source_spans, model::write_source_span_json_compact);
  w.field_enum("rehydrate_policy", record.rehydrate_policy);
  w.end_object();
}

// The values are already compact JSON texts and go out unescaped through value_raw; the keys come
// in std::map's ascending order, which for std::string compares bytes as unsigned.
void write_raw_json_map(CompactWriter& w, const std::map<std::string, std::string>& map) {
  w.begin_object();
  for (const auto& [key, value] : map) {
    w.key(key);
    w.value_raw(value);
  }
  w.end_object();
}

void write_raw_json_list(CompactWriter& w, const std::vector<std::string>& values) {
  w.begin_array();
  for (const std::string& value : values) {
    w.element();
    w.value_raw(value);
  }
  w.end_array();
}

// A free-form JSON object: members in ascending byte order of their keys.
void write_scorecard_json(CompactWriter& w, const Scorecard& card) {
  // The member keys are listed by hand in sorted order, so a new member must be inserted at its
  // sorted place to keep the object ordered.
  w.begin_object();
  w.field_string("corpus_lock_sha256", card.corpus_lock_sha256);
  w.field_string("engine_version", card.engine_version);
  w.key("gates");
  write_raw_json_list(w, card.gates);
  w.key("hardware");
  write_raw_json_map(w, card.hardware);
  w.key("metrics");
  write_raw_json_map(w, card.metrics);
  w.key("negative_results");
  write_raw_json_list(w, card.negative_results);
  w.field_string("run_id", card.run_id);
  w.end_object();
}

}  // namespace

// Neither shorthand sets nearest_safe_profile; bad_args exits with 2, internal_error with 4.
CommandError bad_args(std::string message, std::optional<CommandName> command) {
  // The braces follow CommandError's declaration order: message first, then code, profile, command
  // and exit code.
  return CommandError{std::move(message), "bad_args", std::nullopt, command, kExitBadArgs};
}

CommandError internal_error(std::string message, std::optional<CommandName> command) {
  return CommandError{std::move(message), "internal_error", std::nullopt, command, kExitInternal};
}

// Only ok and command are set; the report a command returns is filled in by its handler
// afterwards.
Envelope success_envelope(CommandName command) {
  Envelope envelope;
  envelope.ok = true;
  envelope.command = command;
  return envelope;
}

Envelope failure_envelope(const CommandError& error) {
  Envelope envelope;
  envelope.ok = false;
  // Example: bad_args("x") has no command, so the envelope reports command error with exit code 2.
  envelope.command = error.command.value_or(CommandName::Error);
  // CliError declares code before message, the reverse of CommandError, so the members are listed
  // in that order here.
  envelope.error = CliError{error.code, error.message, error.exit_code, error.nearest_safe_profile};
  return envelope;
}

Result<Unit, EnvelopeWriteError> write_envelope_json(CompactWriter& w, const Envelope& e) {
  w.begin_object();
  // The report members below appear in this fixed order; when several optionals are set, each one
  // is written.
  w.field_string("schema_version", e.schema_version);
  w.field_bool("ok", e.ok);
  w.field_enum("command", e.command);
  if (e.version) w.field_string("version", *e.version);
  if (e.profiles) w.field_string_list("profiles", *e.profiles);
  if (e.profile_report) {
    w.key("profile_report");
    write_profile_report_json(w, *e.profile_report);
  }
  if (e.preflight) {
    w.key("preflight");
    // A report whose path fails returns at once, so none of the later members, error included, is
    // written.
    if (auto r = write_preflight_report_json(w, *e.preflight); !r) return r;
  }
  if (e.report) {
    w.key("report");
    if (auto r = write_package_report_json(w, *e.report); !r) return r;
  }
  if (e.rehydrated) {
    w.key("rehydrated");
    write_rehydrated_record_json(w, *e.rehydrated);
  }
  if (e.scorecard) {
    w.key("scorecard");
    write_scorecard_json(w, *e.scorecard);
  }
  if (e.token_economy) {
    w.key("token_economy");
    write_token_economy_json(w, *e.token_economy);
  }
  if (e.skill) {
    w.key("skill");
    if (auto r = write_skill_report_json(w, *e.skill); !r) return r;
  }
  if (e.doctor) {
    w.key("doctor");
    if (auto r = write_doctor_report_json(w, *e.doctor); !r) return r;
  }
  if (e.demo) {
    w.key("demo");
    write_demo_info_json(w, *e.demo);
  }
  if (e.error) {
    w.key("error");
    write_cli_error_json(w, *e.error);
  }
  w.end_object();
  return Unit{};
}

Result<std::string, EnvelopeWriteError> envelope_to_json(const Envelope& envelope) {
  CompactWriter w;
  // Each call uses a fresh writer; on failure its partial text is dropped and only the error goes
  // back.
  if (auto r = write_envelope_json(w, envelope); !r) return make_err(std::move(r).error());
  return std::move(w.out);
}

}  // namespace quarvel::cli
