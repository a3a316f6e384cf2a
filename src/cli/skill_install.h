// The skill installer: where each harness keeps the `tolvar` skill, what state an installed copy
// is in, and the install and uninstall steps, which never delete anything but our own files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/envelope.h"
#include "model/result.h"

namespace quarvel::cli {

inline constexpr std::string_view kSkillsFolder = "skills";
inline constexpr std::string_view kSkillBackupsFolder = "skill-backups";
inline constexpr std::string_view kClaudeFolder = ".claude";
inline constexpr std::string_view kCodexFolder = ".codex";
// The skill name, "-v" and the engine version.
inline constexpr std::string_view kSkillBackupBaseName = "tolvar-v0.1.0";

// One embedded document: its file name in the skill folder and its exact bytes.
struct SkillAsset {
  std::string_view file_name;
  std::string_view content;
};

// "SKILL.md" then "reference.md", as compiled into the program.
std::span<const SkillAsset> skill_assets();

enum class SkillState : unsigned char {
  NotInstalled,
  InvalidPath,
  Drifted,
  Installed,
  Unchanged,
  Uninstalled,
};

// The wire text: "not_installed", "invalid_path", "drifted", "installed", "unchanged",
// "uninstalled".
std::string_view skill_state_text(SkillState state);

struct SkillLocation {
  PathBytes skill_dir;
  PathBytes backup_root;
  Harness harness = Harness::Claude;
  bool operator==(const SkillLocation&) const = default;
};

// The raw values of HOME and CODEX_HOME; nothing when a variable is not set.
struct SkillEnvironment {
  std::optional<std::string> home;
  std::optional<std::string> codex_home;
};

SkillEnvironment read_skill_environment();

// Appends `name` to `base` with one separator between them.
PathBytes join_path(std::string_view base, std::string_view name);

// The folders of one harness, given HOME and the Codex home, both already checked.
SkillLocation skill_install_paths(Harness harness, std::string_view home,
                                  std::string_view codex_home);
std::vector<SkillLocation> collect_skill_install_paths(const std::vector<Harness>& harnesses,
                                                       std::string_view home,
                                                       std::string_view codex_home);

// Checks the environment (an empty value counts as unset, a relative one is refused) and maps
// each harness to its folders. Errors are `internal_error` with the command skill.
Result<std::vector<SkillLocation>, CommandError> resolve_skill_targets(
    const std::vector<Harness>& harnesses, const SkillEnvironment& env);

// Looks at the skill folder without following a link and reads only regular files. Never
// fails: what cannot be inspected or read counts as "not_installed" or "drifted".
SkillState skill_folder_state(const SkillLocation& location, std::span<const SkillAsset> assets);
SkillTarget skill_target_status(const SkillLocation& location, std::span<const SkillAsset> assets);
SkillTarget skill_target_status(const SkillLocation& location);
std::vector<SkillTarget> collect_skill_target_status(const std::vector<SkillLocation>& locations);

// Moves whatever is at the skill folder (a link is moved itself, never its target) into the
// backups under the first free name "tolvar-v0.1.0", "tolvar-v0.1.0-1", ..., without ever
// replacing an entry. Returns the backup path.
Result<PathBytes, CommandError> move_skill_folder_aside(const SkillLocation& location);

// "unchanged" when the copy is current, else moves any earlier copy aside and writes the assets.
Result<SkillTarget, CommandError> install_skill_target(const SkillLocation& location,
                                                       std::span<const SkillAsset> assets);

// "not_installed" when nothing is there. An unmodified copy holding only the assets is removed;
// anything else is moved into the backups, and the target carries its backup path.
Result<SkillTarget, CommandError> uninstall_skill_target(const SkillLocation& location,
                                                         std::span<const SkillAsset> assets);

}  // namespace quarvel::cli
