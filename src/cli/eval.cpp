#include "cli/handlers.h"

namespace quarvel::cli {

// The command line has no corpus to evaluate: the scorecard is always the fixed record of a
// wrapper run, so its output never changes.
HandlerResult run_eval() {
  Envelope envelope = success_envelope(CommandName::Eval);
  Scorecard card;
  card.run_id = "cli-wrapper";
  card.engine_version = std::string(kEngineVersion);
  card.corpus_lock_sha256 = "not_applicable";
  envelope.scorecard = std::move(card);
  return envelope;
}

}  // namespace quarvel::cli
