/*
 * Every handler here except run_version fails with an internal_error tagged with its own command.
 * run_version reports the engine version and a fixed list of four profiles.
 */
#include "cli/handlers.h"

namespace quarvel::cli {

// Placeholders until the package builder's build and rehydrate land.
HandlerResult run_rehydrate(const PathBytes&, const std::string&) {
  return make_err(internal_error("not implemented yet", CommandName::Rehydrate));
}

HandlerResult run_convert_pack_with_progress(CommandName command, const ConvertOptions&) {
  return make_err(internal_error("not implemented yet", command));
}

HandlerResult run_convert_pack(CommandName command, const ConvertOptions&) {
  return make_err(internal_error("not implemented yet", command));
}

}  // namespace quarvel::cli

namespace quarvel::cli {

// The version and profiles fields come from kEngineVersion and supported_profiles below.
HandlerResult run_version() {
  Envelope envelope = success_envelope(CommandName::Version);
  envelope.version = std::string(kEngineVersion);
  envelope.profiles = supported_profiles();
  return envelope;
}

std::vector<std::string> supported_profiles() {
  return {"markdown_canonical", "prompt_sharp", "audit_package", "rag_package"};
}

HandlerResult run_profiles() {
  return make_err(internal_error("not implemented yet", CommandName::Profiles));
}

}  // namespace quarvel::cli
