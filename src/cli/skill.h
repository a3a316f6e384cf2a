// The agent-skill commands: install, report on and remove the embedded skill documents in the
// harness folders (`skill`), report both harnesses (`doctor`), and print the two demo commands.
#pragma once

#include <vector>

#include "cli/envelope.h"
#include "cli/skill_install.h"
#include "model/result.h"

namespace quarvel::cli {

// `harnesses` is never empty and holds claude before codex, without repeats.
Result<Envelope, CommandError> run_skill(SkillAction action, const std::vector<Harness>& harnesses);

Result<Envelope, CommandError> run_doctor();

Result<Envelope, CommandError> run_demo();

// The same handlers over a given environment instead of the process's own.
Result<Envelope, CommandError> run_skill_in(SkillAction action,
                                            const std::vector<Harness>& harnesses,
                                            const SkillEnvironment& env);
Result<Envelope, CommandError> run_doctor_in(const SkillEnvironment& env);

}  // namespace quarvel::cli
