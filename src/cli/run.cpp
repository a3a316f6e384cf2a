#include "cli/run.h"

#include <stdio.h>

#include <string>
#include <utility>

#include "cli/envelope.h"
#include "cli/handlers.h"
#include "cli/mcp_server.h"
#include "cli/stream_lock.h"

namespace quarvel::cli {

namespace {

// The envelope's complete text. It is assembled in memory first, so that a path that cannot be
// written as UTF-8 never leaves a cut-off envelope: that envelope is replaced by a complete
// internal_error one.
std::string envelope_text(const Envelope& envelope, std::uint8_t& exit_code) {
  auto text = envelope_to_json(envelope);
  if (text) return std::move(text).value();
  exit_code = kExitInternal;
  const Envelope failure = failure_envelope(internal_error(text.error().message, envelope.command));
  auto fallback = envelope_to_json(failure);
  return fallback ? std::move(fallback).value() : std::string();
}

}  // namespace

bool is_mcp_serve(const ArgList& args) {
  return args.size() == 2 && args[0] == "mcp" && args[1] == "serve";
}

std::uint8_t run_to(const ArgList& args, std::FILE* out) {
  StreamLock out_lock(out);
  StreamLock err_lock(stderr);

  const Envelope envelope = run_args(args, ProgressMode::StandardError);
  std::uint8_t exit_code = envelope.error ? envelope.error->exit_code : kExitOk;
  std::string text = envelope_text(envelope, exit_code);
  text.push_back('\n');
  // A closed or full output must not go unnoticed: the write and the flush are both checked
  // (SIGPIPE is ignored by the process, so a closed pipe shows up here as EPIPE).
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const bool flushed = std::fflush(out) == 0;
  if (!written || !flushed || std::ferror(out)) return kExitInternal;
  return exit_code;
}

std::uint8_t run(const ArgList& args) {
  if (is_mcp_serve(args)) return static_cast<std::uint8_t>(serve_mcp(stdin, stdout));
  return run_to(args, stdout);
}

}  // namespace quarvel::cli
