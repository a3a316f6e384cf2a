/*
 * Runs the skill, doctor and demo commands. A skill action is applied to each resolved target
 * location in turn, and the per-target results are collected into one report. Doctor always
 * resolves both the Claude and Codex targets and reports their status. run_skill and run_doctor
 * read the environment and pass it to the _in variants, which take it as an argument.
 */
#include "cli/skill.h"

#include <string>
#include <utility>

#include "model/enums.h"

namespace quarvel::cli {

Result<Envelope, CommandError> run_skill_in(SkillAction action,
                                            const std::vector<Harness>& harnesses,
                                            const SkillEnvironment& env) {
  // A failure to resolve targets returns before any target is touched.
  auto locations = resolve_skill_targets(harnesses, env);
  if (!locations) return make_err(std::move(locations).error());

  SkillReport report;
  // The action's wire name is recorded once for the whole report.
  report.action = std::string(model::wire_name(action));
  for (const SkillLocation& location : *locations) {
    switch (action) {
      case SkillAction::Status:
        report.targets.push_back(skill_target_status(location));
        break;
      case SkillAction::Install: {
        // A failure stops the command; what earlier targets did stays on disk.
        auto target = install_skill_target(location, skill_assets());
        if (!target) return make_err(std::move(target).error());
        report.targets.push_back(std::move(target).value());
        break;
      }
      case SkillAction::Uninstall: {
        // As with install, the first failure returns, and targets already uninstalled stay that
        // way.
        auto target = uninstall_skill_target(location, skill_assets());
        if (!target) return make_err(std::move(target).error());
        report.targets.push_back(std::move(target).value());
        break;
      }
    }
  }
  Envelope envelope = success_envelope(CommandName::Skill);
  envelope.skill = std::move(report);
  return envelope;
}

Result<Envelope, CommandError> run_skill(SkillAction action,
                                         const std::vector<Harness>& harnesses) {
  return run_skill_in(action, harnesses, read_skill_environment());
}

Result<Envelope, CommandError> run_doctor_in(const SkillEnvironment& env) {
  // An environment error keeps the command skill: doctor reports the installer's own failure.
  auto locations = resolve_skill_targets({Harness::Claude, Harness::Codex}, env);
  if (!locations) return make_err(std::move(locations).error());
  Envelope envelope = success_envelope(CommandName::Doctor);
  envelope.doctor = DoctorReport{std::string(kEngineVersion), std::string(kSkillName),
                                 collect_skill_target_status(*locations)};
  return envelope;
}

Result<Envelope, CommandError> run_doctor() {
  return run_doctor_in(read_skill_environment());
}

Result<Envelope, CommandError> run_demo() {
  Envelope envelope = success_envelope(CommandName::Demo);
  // Demo only suggests the install and status command lines; it runs nothing.
  envelope.demo = DemoInfo{std::string(kSkillName), "quarvel skill install --all --json",
                           "quarvel skill status --all --json"};
  return envelope;
}

}  // namespace quarvel::cli
