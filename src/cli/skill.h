// The agent-skill commands: install, report on and remove the embedded skill documents in the
// harness folders (`skill`), report both harnesses (`doctor`), and print the two demo commands.
#pragma once

#include <vector>

#include "cli/envelope.h"
#include "model/result.h"

namespace quarvel::cli {

// `harnesses` is never empty and holds claude before codex, without repeats.
Result<Envelope, CommandError> run_skill(SkillAction action, const std::vector<Harness>& harnesses);

Result<Envelope, CommandError> run_doctor();

Result<Envelope, CommandError> run_demo();

}  // namespace quarvel::cli
