/*
 * Routes a parsed command to its handler and turns every outcome into one envelope. run_args
 * parses the argument list and hands the resulting Command variant to run_command. It converts
 * either a parse error or a handler error into a failure envelope, so its caller always gets an
 * envelope back. run_command visits the variant and calls one handler per alternative. Convert and
 * pack share a handler, told apart by a CommandName, and only they look at the progress mode.
 */
#include <type_traits>
#include <utility>

#include "cli/handlers.h"
#include "cli/skill.h"

namespace quarvel::cli {

HandlerResult run_command(const Command& command, ProgressMode progress) {
  return std::visit(
      [progress](const auto& cmd) -> HandlerResult {
        using T = std::decay_t<decltype(cmd)>;
        // Each branch is chosen at compile time for the visited alternative; the closing
        // static_assert makes a Command alternative with no branch here a compile error instead of
        // letting it fall into the demo handler.
        if constexpr (std::is_same_v<T, VersionCmd>) {
          return run_version();
        } else if constexpr (std::is_same_v<T, ProfilesCmd>) {
          return run_profiles();
        } else if constexpr (std::is_same_v<T, PreflightCmd>) {
          return run_preflight(cmd.input_path);
        } else if constexpr (std::is_same_v<T, ConvertCmd> || std::is_same_v<T, PackCmd>) {
          const CommandName name =
              std::is_same_v<T, ConvertCmd> ? CommandName::Convert : CommandName::Pack;
          // Only StandardError picks the progress-printing handler; Silent, which the MCP server
          // passes, runs the plain one.
          return progress == ProgressMode::StandardError
                     ? run_convert_pack_with_progress(name, cmd.options)
                     : run_convert_pack(name, cmd.options);
        } else if constexpr (std::is_same_v<T, RehydrateCmd>) {
          return run_rehydrate(cmd.package_dir, cmd.rec_id);
        } else if constexpr (std::is_same_v<T, EvalCmd>) {
          return run_eval();
        } else if constexpr (std::is_same_v<T, SkillCmd>) {
          return run_skill(cmd.action, cmd.harnesses);
        } else if constexpr (std::is_same_v<T, DoctorCmd>) {
          return run_doctor();
        } else {
          static_assert(std::is_same_v<T, DemoCmd>);
          return run_demo();
        }
      },
      command);
}

Envelope run_args(const ArgList& args, ProgressMode progress) {
  auto command = parse_args(args);
  // A parse failure never reaches a handler; the error's command, when set, names the envelope's
  // command, otherwise the envelope reports error.
  if (!command) return failure_envelope(command.error());
  auto result = run_command(command.value(), progress);
  if (!result) return failure_envelope(result.error());
  return std::move(result).value();
}

}  // namespace quarvel::cli
