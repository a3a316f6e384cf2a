/*
 * Looks up one recoverable record by id in a package directory and returns it in a rehydrate
 * envelope. An unknown id ends with a bad-args exit and unknown_recoverable_id. Any other failure
 * counts as package corruption with an internal exit.
 */
#include <string>
#include <utility>
#include <variant>

#include "cli/handlers.h"
#include "package/package.h"

namespace quarvel::cli {

HandlerResult run_rehydrate(const PathBytes& package_dir, const std::string& rec_id) {
  auto record = package::rehydrate_record(package_dir, rec_id);
  if (record) {
    Envelope envelope = success_envelope(CommandName::Rehydrate);
    envelope.rehydrated = std::move(record).value();
    return envelope;
  }
  const package::RehydrateError& error = record.error();
  const bool not_found = std::holds_alternative<package::rehydrate_error::NotFound>(error);
  return make_err(CommandError{
      package::to_display(error), not_found ? "unknown_recoverable_id" : "rehydrate_corruption",
      std::nullopt, CommandName::Rehydrate, not_found ? kExitBadArgs : kExitInternal});
}

}  // namespace quarvel::cli
