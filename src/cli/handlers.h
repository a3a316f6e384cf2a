// The command handlers shared by the command line and the MCP server: each takes what the
// parser produced and returns the command's envelope or its CommandError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/args.h"
#include "cli/envelope.h"
#include "factsheet/model_profile.h"
#include "model/result.h"
#include "package/package.h"

namespace quarvel::cli {

using HandlerResult = Result<Envelope, CommandError>;

// How convert and pack report the builder's progress: the command line prints each event on
// standard error, the MCP server discards them.
enum class ProgressMode : unsigned char { StandardError, Silent };

HandlerResult run_version();
HandlerResult run_profiles();
HandlerResult run_preflight(const PathBytes& input_path);
HandlerResult run_rehydrate(const PathBytes& package_dir, const std::string& rec_id);
HandlerResult run_eval();
// `command` is Convert or Pack.
HandlerResult run_convert_pack_with_progress(CommandName command, const ConvertOptions& options);
HandlerResult run_convert_pack(CommandName command, const ConvertOptions& options);

// Runs the handler of a parsed command.
HandlerResult run_command(const Command& command, ProgressMode progress);

// Parses an argument list and runs its handler; every failure becomes a failure envelope. The
// MCP server's tool calls go through here with ProgressMode::Silent.
Envelope run_args(const ArgList& args, ProgressMode progress);

// ---- Shared pieces ----

// Opens the input once and reads it whole, with the package's name and media type for it
// (package::read_input_file); failure is bad_args "read input failed for {path}: {reason}".
Result<package::InputFile, CommandError> read_input_file(CommandName command,
                                                         const PathBytes& path);

// The "%PDF-" magic, or an extension equal to "pdf" ignoring ASCII letter case.
bool looks_like_pdf(std::string_view path, std::string_view bytes);

// The envelope error of a builder error; `command` is Convert or Pack.
CommandError package_error_to_command_error(CommandName command,
                                            const package::PackageError& error);

// The estimate for the files a reader of the report's profile reads, each read from the
// package directory; a file that cannot be read counts 0. The source estimate is that of the
// input's bytes, for a PDF as for text.
TokenEconomy token_economy_for_package(std::string_view input,
                                       const package::PackageReport& report);
// The same from the input's length and estimate, taken before its bytes went to the builder.
TokenEconomy token_economy_for_package(std::uint64_t source_bytes, std::uint64_t source_tokens,
                                       const package::PackageReport& report);

// A registry entry as the profiles report shows it, judged by the dense-reading gate.
ModelProfileSummary model_profile_summary(const factsheet::ModelProfile& entry);

// The supported output profiles: the four text profiles, then prompt_light when at least one
// built-in model profile passes the dense-reading gate.
std::vector<std::string> supported_profiles();

}  // namespace quarvel::cli
