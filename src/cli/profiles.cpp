/*
 * Reports the output profiles the engine offers and how each known model profile is treated. The
 * four base profiles are always listed, and prompt_light is added only when at least one model
 * entry passes the dense visual gate. run_version and run_profiles both build their lists from
 * package::list_model_profiles through the same helpers.
 */
#include <string>
#include <utility>
#include <vector>

#include "cli/handlers.h"
#include "factsheet/gate.h"
#include "package/package.h"

namespace quarvel::cli {

namespace {

// Returns true as soon as any entry passes the gate, and false for an empty list.
bool dense_visual_profiles_enabled(const std::vector<factsheet::ModelProfile>& entries) {
  for (const factsheet::ModelProfile& entry : entries) {
    if (factsheet::dense_visual_gate(entry).ok) return true;
  }
  return false;
}

std::vector<std::string> supported_profiles_for(bool dense_enabled) {
  std::vector<std::string> profiles = {"markdown_canonical", "prompt_sharp", "audit_package",
                                       "rag_package"};
  if (dense_enabled) profiles.emplace_back("prompt_light");
  return profiles;
}

}  // namespace

ModelProfileSummary model_profile_summary(const factsheet::ModelProfile& entry) {
  const bool verified = factsheet::dense_visual_gate(entry).ok;
  ModelProfileSummary summary;
  summary.id = entry.id;
  summary.display_name = entry.display_name;
  summary.text_first = !verified;
  // Support needs vision and a nonzero image limit, whether or not the gate verified it.
  summary.supports_dense_visual = entry.supports_vision && entry.max_images_per_request != 0;
  summary.verified_dense_visual = verified;
  summary.default_lossiness =
      verified ? "dense_visual_gist_with_exact_facts" : "exact_text_or_fail_closed";
  return summary;
}

std::vector<std::string> supported_profiles() {
  return supported_profiles_for(dense_visual_profiles_enabled(package::list_model_profiles()));
}

HandlerResult run_version() {
  Envelope envelope = success_envelope(CommandName::Version);
  envelope.version = std::string(kEngineVersion);
  envelope.profiles = supported_profiles();
  return envelope;
}

HandlerResult run_profiles() {
  const std::vector<factsheet::ModelProfile> entries = package::list_model_profiles();
  ProfileReport report;
  report.dense_visual_profiles_enabled = dense_visual_profiles_enabled(entries);
  report.profiles = supported_profiles_for(report.dense_visual_profiles_enabled);
  for (const factsheet::ModelProfile& entry : entries) {
    report.model_profiles.push_back(model_profile_summary(entry));
  }
  Envelope envelope = success_envelope(CommandName::Profiles);
  // The top-level profiles repeat the report's list, copied before the report is moved.
  envelope.profiles = report.profiles;
  envelope.profile_report = std::move(report);
  return envelope;
}

}  // namespace quarvel::cli
