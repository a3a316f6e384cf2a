// The argument parser: one command-line argument list (without the program name) in, one parsed
// Command or the CommandError of the first failing check out. Reads nothing but the arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/envelope.h"
#include "model/enums.h"
#include "model/result.h"

namespace quarvel::cli {

// Arguments are the raw bytes the process received; they need not be valid UTF-8.
using ArgList = std::vector<std::string>;

struct ConvertOptions {
  PathBytes input_path;
  model::Profile profile = model::Profile::MarkdownCanonical;
  PathBytes out_dir;
  std::optional<std::string> task;
  std::optional<std::string> model_profile_id;
  std::optional<model::ChunkPreset> chunk_preset;
  std::optional<std::uint64_t> budget;  // at least 1 when present
  bool operator==(const ConvertOptions&) const = default;
};

struct VersionCmd {
  bool operator==(const VersionCmd&) const = default;
};
struct ProfilesCmd {
  bool operator==(const ProfilesCmd&) const = default;
};
struct PreflightCmd {
  PathBytes input_path;
  bool operator==(const PreflightCmd&) const = default;
};
struct ConvertCmd {
  ConvertOptions options;
  bool operator==(const ConvertCmd&) const = default;
};
struct PackCmd {
  ConvertOptions options;
  bool operator==(const PackCmd&) const = default;
};
struct RehydrateCmd {
  PathBytes package_dir;
  std::string rec_id;
  bool operator==(const RehydrateCmd&) const = default;
};
struct EvalCmd {
  bool operator==(const EvalCmd&) const = default;
};
struct SkillCmd {
  SkillAction action = SkillAction::Status;
  std::vector<Harness> harnesses;  // claude before codex, no repeats, never empty
  bool operator==(const SkillCmd&) const = default;
};
struct DoctorCmd {
  bool operator==(const DoctorCmd&) const = default;
};
struct DemoCmd {
  bool operator==(const DemoCmd&) const = default;
};

using Command = std::variant<VersionCmd, ProfilesCmd, PreflightCmd, ConvertCmd, PackCmd,
                             RehydrateCmd, EvalCmd, SkillCmd, DoctorCmd, DemoCmd>;

Result<Command, CommandError> parse_args(const ArgList& args);

// Parses args[first..], the arguments after the command word; `command` is Convert or Pack.
Result<ConvertOptions, CommandError> parse_convert_args(const ArgList& args, std::size_t first,
                                                        CommandName command);

// The value of the flag whose name is `flag`, found at `index`.
Result<std::string, CommandError> take_option_value(const ArgList& args, std::size_t index,
                                                    std::string_view flag);

// Parses args[first..], the arguments after "skill".
Result<Command, CommandError> parse_skill_args(const ArgList& args, std::size_t first);

CommandError out_required_error(CommandName command);
CommandError input_required_error(CommandName command);

}  // namespace quarvel::cli
