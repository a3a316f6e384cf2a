/*
 * Turns one raw argument list into a Command, or into the CommandError of the first failed check.
 * parse_args first requires "--json" somewhere in the list, then chooses a sub-parser by the first
 * word. Each sub-parser walks the remaining arguments from index 1, skips every "--json", rejects
 * any other unknown "--" word and collects the positional arguments. Most arguments are compared
 * and stored in their lossy_utf8 form, but take_option_value and the command and skill-action
 * words reject bytes that are not valid UTF-8.
 */
#include "cli/args.h"

#include <algorithm>
#include <utility>

#include "cli/text.h"

namespace quarvel::cli {

namespace {

using model::Profile;

// parse_args has already made sure this flag is present, so the sub-parsers can skip every copy of
// it.
constexpr std::string_view kJson = "--json";

// A single-dash word such as "-x" is not a flag here, so it is taken as a positional argument.
bool starts_with_dashes(std::string_view text) {
  return text.substr(0, 2) == "--";
}

// Replaces the first "{}" in the pattern: fill("unknown flag: {}", "--x") gives "unknown flag:
// --x".
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out;
  const std::size_t at = pattern.find("{}");
  out.append(pattern.substr(0, at));
  out.append(value);
  out.append(pattern.substr(at + 2));
  return out;
}

// "profiles", "eval", "doctor" and "demo" take "--json" and nothing else.
Result<Command, CommandError> expect_only_json_flag(const ArgList& args, std::size_t first,
                                                    Command command) {
  // Exactly one argument may follow the command word, so "profiles --json --json" is rejected.
  if (args.size() - first == 1 && args[first] == kJson) return command;
  return make_err(bad_args("--json is the only supported flag here"));
}

Result<Command, CommandError> parse_preflight(const ArgList& args, std::size_t first) {
  std::optional<std::string> input;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string text = lossy_utf8(args[i]);
    if (text == kJson) continue;
    if (starts_with_dashes(text)) {
      return make_err(bad_args(fill("unknown flag: {}", text), CommandName::Preflight));
    }
    // A second positional argument fails at once, before the rest of the list is read.
    if (input) {
      return make_err(bad_args("preflight accepts exactly one input path", CommandName::Preflight));
    }
    input = text;
  }
  // Reached when only "--json" followed the command word.
  if (!input) return make_err(bad_args("input path is required", CommandName::Preflight));
  return Command{PreflightCmd{std::move(*input)}};
}

Result<Command, CommandError> parse_rehydrate(const ArgList& args, std::size_t first) {
  std::vector<std::string> positional;
  for (std::size_t i = first; i < args.size(); ++i) {
    std::string text = lossy_utf8(args[i]);
    if (text == kJson) continue;
    if (starts_with_dashes(text)) {
      return make_err(bad_args(fill("unknown flag: {}", text), CommandName::Rehydrate));
    }
    positional.push_back(std::move(text));
  }
  // The first positional argument is the package directory and the second is rec_id, in that
  // order.
  if (positional.size() != 2) {
    return make_err(bad_args("rehydrate requires <package-dir> <rec_id>", CommandName::Rehydrate));
  }
  return Command{RehydrateCmd{std::move(positional[0]), std::move(positional[1])}};
}

// An optional "+", then one or more ASCII digits; at least 1 and at most the largest u64.
std::optional<std::uint64_t> parse_budget(std::string_view text) {
  // Only one leading "+" is dropped, so "+" alone becomes empty and is rejected, and "++5" fails
  // the digit test; "+007" gives 7.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = c - '0';
    // value*10+digit fits only if value <= (UINT64_MAX-digit)/10. With value 1844674407370955161,
    // digit 5 passes and gives UINT64_MAX, but digit 6 fails because the bound drops to
    // 1844674407370955160.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // "0" and "000" parse, but a budget must be at least 1.
  if (value == 0) return std::nullopt;
  return value;
}

std::string_view command_word(CommandName command) {
  return model::wire_name(command);
}

}  // namespace

CommandError out_required_error(CommandName command) {
  return bad_args("--out is required", command);
}

CommandError input_required_error(CommandName command) {
  return bad_args("input path is required", command);
}

Result<std::string, CommandError> take_option_value(const ArgList& args, std::size_t index,
                                                    std::string_view flag) {
  // The flag was the last argument, so no value follows it.
  if (index >= args.size()) return make_err(bad_args(fill("{} requires a value", flag)));
  const std::string& value = args[index];
  // The value is checked as raw bytes, unlike other arguments, which are only converted with
  // lossy_utf8.
  if (!is_valid_utf8(value)) return make_err(bad_args(fill("{} value must be valid UTF-8", flag)));
  // "--out --json" reports a missing value rather than taking "--json" as the directory; a value
  // with a single leading dash is accepted.
  if (starts_with_dashes(value)) return make_err(bad_args(fill("{} requires a value", flag)));
  return value;
}

Result<ConvertOptions, CommandError> parse_convert_args(const ArgList& args, std::size_t first,
                                                        CommandName command) {
  ConvertOptions options;
  std::optional<std::string> input;
  std::optional<std::string> out;
  std::optional<std::string> profile;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string text = lossy_utf8(args[i]);
    const bool takes_value = text == "--out" || text == "--task" || text == "--budget" ||
                             text == "--profile" || text == "--chunk-preset" ||
                             text == "--model-profile";
    if (takes_value) {
      auto value = take_option_value(args, i + 1, text);
      if (!value) return make_err(std::move(value).error());
      // Skips the consumed value so that the next pass does not treat it as a positional argument.
      ++i;
      std::string v = std::move(value).value();
      if (text == "--budget") {
        const auto budget = parse_budget(v);
        if (!budget) return make_err(bad_args("--budget must be a positive integer", command));
        // A repeated flag overwrites its earlier value; the same holds for every value flag here.
        options.budget = budget;
      } else if (text == "--chunk-preset") {
        const auto preset = model::parse_wire_name<model::ChunkPreset>(v);
        if (!preset) {
          return make_err(
              bad_args(fill("unknown chunk preset: {}; expected small|standard|large", v)));
        }
        options.chunk_preset = preset;
      } else if (text == "--out") {
        out = std::move(v);
      } else if (text == "--task") {
        options.task = std::move(v);
      } else if (text == "--profile") {
        profile = std::move(v);
      } else {
        options.model_profile_id = std::move(v);
      }
      continue;
    }
    if (text == kJson) continue;
    if (starts_with_dashes(text))
      return make_err(bad_args(fill("unknown flag: {}", text), command));
    if (input) {
      return make_err(
          bad_args(fill("{} accepts exactly one input path", command_word(command)), command));
    }
    input = text;
  }

  // Unknown flags and bad values found in the loop are reported first, then the profile, and only
  // then a missing input or --out.
  if (!profile) return make_err(bad_args("--profile is required", command));
  const auto parsed = model::parse_wire_name<Profile>(*profile);
  if (!parsed) return make_err(bad_args(fill("unknown profile: {}", *profile)));
  // Convert accepts markdown_canonical and audit_package, pack accepts prompt_sharp, rag_package
  // and prompt_light, and vision_ingest is refused for both with its own code and its nearest safe
  // profile.
  switch (*parsed) {
    case Profile::MarkdownCanonical:
    case Profile::AuditPackage:
      if (command == CommandName::Pack) {
        return make_err(
            bad_args(fill("profile {} belongs to convert, not pack", *profile), command));
      }
      break;
    case Profile::PromptSharp:
    case Profile::RagPackage:
    case Profile::PromptLight:
      if (command == CommandName::Convert) {
        return make_err(
            bad_args(fill("profile {} belongs to pack, not convert", *profile), command));
      }
      break;
    case Profile::VisionIngest:
      return make_err(
          CommandError{"profile vision_ingest requires a verified dense model profile; "
                       "nearest_safe_profile=markdown_canonical",
                       "lossy_profile_fail_closed", "markdown_canonical", command, kExitBadArgs});
  }
  if (!input) return make_err(input_required_error(command));
  if (!out) return make_err(out_required_error(command));
  options.profile = *parsed;
  options.input_path = std::move(*input);
  options.out_dir = std::move(*out);
  return options;
}

Result<Command, CommandError> parse_skill_args(const ArgList& args, std::size_t first) {
  // A missing action and a non-UTF-8 action get the same usage message.
  if (first >= args.size() || !is_valid_utf8(args[first])) {
    return make_err(bad_args("skill requires install|status|uninstall", CommandName::Skill));
  }
  const auto action = model::parse_wire_name<SkillAction>(args[first]);
  if (!action) {
    return make_err(
        bad_args(fill("unsupported skill action: {}", args[first]), CommandName::Skill));
  }
  bool claude = false;
  bool codex = false;
  for (std::size_t i = first + 1; i < args.size(); ++i) {
    const std::string text = lossy_utf8(args[i]);
    if (text == kJson) continue;
    if (text == "--claude") {
      claude = true;
    } else if (text == "--codex") {
      codex = true;
    } else if (text == "--all") {
      claude = codex = true;
    } else if (starts_with_dashes(text)) {
      return make_err(bad_args(fill("unknown skill flag: {}", text), CommandName::Skill));
    } else {
      // No positional argument may follow the action.
      return make_err(bad_args(fill("unexpected skill argument: {}", text), CommandName::Skill));
    }
  }
  // With no harness flag, both are chosen. The push order below puts claude before codex whatever
  // order the flags came in.
  if (!claude && !codex) claude = codex = true;
  SkillCmd cmd{*action, {}};
  if (claude) cmd.harnesses.push_back(Harness::Claude);
  if (codex) cmd.harnesses.push_back(Harness::Codex);
  return Command{std::move(cmd)};
}

Result<Command, CommandError> parse_args(const ArgList& args) {
  // This check also rejects an empty list, so args[0] exists below.
  if (std::find(args.begin(), args.end(), kJson) == args.end()) {
    return make_err(bad_args("--json is required for the P2.2 CLI contract"));
  }
  // "--version" is accepted only with exactly "--json", in either order. "--version --json x"
  // falls through and fails as an unsupported command.
  if (args.size() == 2 && ((args[0] == "--version" && args[1] == kJson) ||
                           (args[0] == kJson && args[1] == "--version"))) {
    return Command{VersionCmd{}};
  }
  const std::string& word = args[0];
  // A non-UTF-8 word is not echoed into the message.
  if (!is_valid_utf8(word)) return make_err(bad_args("unsupported command: <non-utf8>"));
  if (word == "profiles") return expect_only_json_flag(args, 1, ProfilesCmd{});
  if (word == "eval") return expect_only_json_flag(args, 1, EvalCmd{});
  if (word == "doctor") return expect_only_json_flag(args, 1, DoctorCmd{});
  if (word == "demo") return expect_only_json_flag(args, 1, DemoCmd{});
  if (word == "preflight") return parse_preflight(args, 1);
  if (word == "rehydrate") return parse_rehydrate(args, 1);
  // Both commands share one option parser; the command name decides which profiles pass and which
  // Command wraps the options.
  if (word == "convert" || word == "pack") {
    const CommandName command = word == "convert" ? CommandName::Convert : CommandName::Pack;
    auto options = parse_convert_args(args, 1, command);
    if (!options) return make_err(std::move(options).error());
    if (command == CommandName::Convert) return Command{ConvertCmd{std::move(options).value()}};
    return Command{PackCmd{std::move(options).value()}};
  }
  if (word == "skill") return parse_skill_args(args, 1);
  // This also catches a list that starts with a flag: ["--json", "convert"] gives "unsupported
  // command: --json".
  return make_err(bad_args(fill("unsupported command: {}", word)));
}

}  // namespace quarvel::cli
