#include "cli/skill.h"

namespace quarvel::cli {

Result<Envelope, CommandError> run_skill(SkillAction /*action*/,
                                         const std::vector<Harness>& /*harnesses*/) {
  return make_err(internal_error("not implemented yet", CommandName::Skill));
}

Result<Envelope, CommandError> run_doctor() {
  return make_err(internal_error("not implemented yet", CommandName::Doctor));
}

Result<Envelope, CommandError> run_demo() {
  return make_err(internal_error("not implemented yet", CommandName::Demo));
}

}  // namespace quarvel::cli
