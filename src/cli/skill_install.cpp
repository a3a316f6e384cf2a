/*
 * Works out where each harness keeps the skill, judges any copy already there against the two
 * embedded documents, and installs or removes it. resolve_skill_targets checks HOME and CODEX_HOME
 * and maps each harness to a SkillLocation. skill_folder_state compares the folder's files byte
 * for byte with skill_assets(). The install and uninstall steps build on that state. Whatever they
 * will not overwrite or delete goes through move_skill_folder_aside into the backup root. All file
 * access goes through the skill_platform calls, and each failure is returned as an internal_error
 * of the skill command.
 */
#include "cli/skill_install.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "cli/skill_platform.h"

namespace quarvel::embedded {
extern const unsigned char skill_md[];
extern const std::size_t skill_md_size;
extern const unsigned char reference_md[];
extern const std::size_t reference_md_size;
}  // namespace quarvel::embedded

namespace quarvel::cli {
namespace {

// The view uses the given length, so the document needs no terminating NUL and a NUL inside it
// does not cut it short.
std::string_view embedded_text(const unsigned char* bytes, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

// Example message: "create skill directory failed: " followed by the system's text for the errno.
CommandError skill_io_error(std::string_view operation, const OsError& error) {
  std::string message(operation);
  message += " failed: ";
  message += error.message;
  return internal_error(std::move(message), CommandName::Skill);
}

CommandError environment_error(std::string message) {
  return internal_error(std::move(message), CommandName::Skill);
}

// Only a leading slash counts, so "~/x", "./x" and the empty string are all relative.
bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// The state is stored as its wire text, which is what the envelope reports.
SkillTarget make_target(const SkillLocation& location, SkillState state,
                        std::optional<PathBytes> backup_path = std::nullopt) {
  return SkillTarget{location.harness, location.skill_dir, std::string(skill_state_text(state)),
                     std::move(backup_path)};
}

// True when the folder holds exactly the assets' file names and nothing else.
bool holds_only_assets(const std::string& dir, std::span<const SkillAsset> assets) {
  // A folder that cannot be listed counts as not holding only the assets; list_directory refuses a
  // link, so a link also counts this way.
  auto entries = list_directory(dir);
  if (!entries) return false;
  // Directory names are unique, so once the counts match and every entry matches an asset name,
  // each asset appears exactly once. A directory or link bearing an asset's name is not Other and
  // is rejected.
  if (entries->size() != assets.size()) return false;
  for (const DirEntry& entry : *entries) {
    bool known = false;
    for (const SkillAsset& asset : assets) {
      if (entry.name == asset.file_name && entry.kind == PathKind::Other) known = true;
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace

std::span<const SkillAsset> skill_assets() {
  // This is a function-local static, built on the first call. Its views point into the embedded
  // arrays, which last for the whole program. The array order is the order in which files are
  // checked and written.
  static const std::array<SkillAsset, 2> assets = {
      SkillAsset{"SKILL.md", embedded_text(embedded::skill_md, embedded::skill_md_size)},
      SkillAsset{"reference.md",
                 embedded_text(embedded::reference_md, embedded::reference_md_size)},
  };
  return assets;
}

std::string_view skill_state_text(SkillState state) {
  switch (state) {
    case SkillState::NotInstalled:
      return "not_installed";
    case SkillState::InvalidPath:
      return "invalid_path";
    case SkillState::Drifted:
      return "drifted";
    case SkillState::Installed:
      return "installed";
    case SkillState::Unchanged:
      return "unchanged";
    case SkillState::Uninstalled:
      return "uninstalled";
  }
  // Reached only for a value outside the listed enumerators.
  return "not_installed";
}

SkillEnvironment read_skill_environment() {
  // The raw values are only read here; resolve_skill_targets does the checking.
  return SkillEnvironment{read_env_var("HOME"), read_env_var("CODEX_HOME")};
}

PathBytes join_path(std::string_view base, std::string_view name) {
  PathBytes out(base);
  // Examples: ("/h", "x") and ("/h/", "x") both give "/h/x", and an empty base gives "/x".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

SkillLocation skill_install_paths(Harness harness, std::string_view home,
                                  std::string_view codex_home) {
  // With HOME=/h, Claude gets skill_dir /h/.claude/skills/ followed by kSkillName, with backups in
  // /h/.claude/skill-backups. Codex uses the Codex home itself as its base.
  PathBytes base =
      harness == Harness::Claude ? join_path(home, kClaudeFolder) : PathBytes(codex_home);
  return SkillLocation{join_path(join_path(base, kSkillsFolder), kSkillName),
                       join_path(base, kSkillBackupsFolder), harness};
}

std::vector<SkillLocation> collect_skill_install_paths(const std::vector<Harness>& harnesses,
                                                       std::string_view home,
                                                       std::string_view codex_home) {
  // The output keeps the order of `harnesses`, one location for each.
  std::vector<SkillLocation> out;
  out.reserve(harnesses.size());
  for (Harness harness : harnesses) out.push_back(skill_install_paths(harness, home, codex_home));
  return out;
}

Result<std::vector<SkillLocation>, CommandError> resolve_skill_targets(
    const std::vector<Harness>& harnesses, const SkillEnvironment& env) {
  // An empty value would otherwise resolve against the current directory, wherever that is.
  if (!env.home || env.home->empty()) return make_err(environment_error("HOME is not set"));
  if (!is_absolute(*env.home)) {
    return make_err(environment_error("HOME must be an absolute path"));
  }
  PathBytes codex_home;
  // An empty CODEX_HOME is treated like an unset one and falls back to HOME/.codex.
  if (env.codex_home && !env.codex_home->empty()) {
    if (!is_absolute(*env.codex_home)) {
      return make_err(environment_error("CODEX_HOME must be an absolute path"));
    }
    codex_home = *env.codex_home;
  } else {
    codex_home = join_path(*env.home, kCodexFolder);
  }
  return collect_skill_install_paths(harnesses, *env.home, codex_home);
}

SkillState skill_folder_state(const SkillLocation& location, std::span<const SkillAsset> assets) {
  // inspect_path uses lstat, so a link at the skill folder is Symlink and gives InvalidPath. An
  // inspection error is reported as NotInstalled.
  auto kind = inspect_path(location.skill_dir);
  if (!kind || *kind == PathKind::Missing) return SkillState::NotInstalled;
  if (*kind != PathKind::Directory) return SkillState::InvalidPath;
  for (const SkillAsset& asset : assets) {
    // A file longer than the asset is refused by the read; it could not match anyway.
    auto bytes =
        read_regular_file(join_path(location.skill_dir, asset.file_name), asset.content.size());
    // A missing file, a link, a non-regular file or an oversized file all read as Drifted. Extra
    // entries in the folder do not change this state; holds_only_assets checks for them
    // separately.
    if (!bytes || *bytes != asset.content) return SkillState::Drifted;
  }
  return SkillState::Installed;
}

SkillTarget skill_target_status(const SkillLocation& location, std::span<const SkillAsset> assets) {
  return make_target(location, skill_folder_state(location, assets));
}

SkillTarget skill_target_status(const SkillLocation& location) {
  return skill_target_status(location, skill_assets());
}

std::vector<SkillTarget> collect_skill_target_status(const std::vector<SkillLocation>& locations) {
  std::vector<SkillTarget> out;
  out.reserve(locations.size());
  for (const SkillLocation& location : locations) out.push_back(skill_target_status(location));
  return out;
}

Result<PathBytes, CommandError> move_skill_folder_aside(const SkillLocation& location) {
  if (auto made = create_directories(location.backup_root); !made) {
    return make_err(skill_io_error("create skill backup directory", made.error()));
  }
  // Tries "tolvar-v0.1.0", then "tolvar-v0.1.0-1", "-2", and so on. The loop ends only on a
  // successful move or on an error other than EEXIST, such as ENOENT if the skill folder has
  // vanished.
  for (std::uint64_t n = 0;; ++n) {
    PathBytes name(kSkillBackupBaseName);
    if (n > 0) name += "-" + std::to_string(n);
    PathBytes backup = join_path(location.backup_root, name);
    auto moved = rename_no_replace(location.skill_dir, backup);
    if (moved) return backup;
    if (moved.error().code != EEXIST) {
      return make_err(skill_io_error("backup existing skill", moved.error()));
    }
  }
}

Result<SkillTarget, CommandError> install_skill_target(const SkillLocation& location,
                                                       std::span<const SkillAsset> assets) {
  // A copy that is already current is left untouched, so running install again changes nothing.
  if (skill_folder_state(location, assets) == SkillState::Installed) {
    return make_target(location, SkillState::Unchanged);
  }
  std::optional<PathBytes> backup;
  auto kind = inspect_path(location.skill_dir);
  // Anything present, whether a file, a link or a drifted folder, is moved aside before writing,
  // so the new folder never mixes old and new files.
  if (kind && *kind != PathKind::Missing) {
    auto moved = move_skill_folder_aside(location);
    if (!moved) return make_err(std::move(moved).error());
    backup = std::move(moved).value();
  }
  // This also creates the missing parents, such as .claude/skills.
  if (auto made = create_directories(location.skill_dir); !made) {
    return make_err(skill_io_error("create skill directory", made.error()));
  }
  for (const SkillAsset& asset : assets) {
    auto written = write_whole_file(join_path(location.skill_dir, asset.file_name), asset.content);
    // Returns at the first failed write; the files written before it stay in place.
    if (!written) return make_err(skill_io_error("write embedded skill asset", written.error()));
  }
  return make_target(location, SkillState::Installed, std::move(backup));
}

Result<SkillTarget, CommandError> uninstall_skill_target(const SkillLocation& location,
                                                         std::span<const SkillAsset> assets) {
  // When nothing is there, or the path cannot be inspected, nothing is touched.
  auto kind = inspect_path(location.skill_dir);
  if (!kind || *kind == PathKind::Missing) return make_target(location, SkillState::NotInstalled);

  // Only our own unmodified files are ever deleted; anything else is kept in the backups.
  if (skill_folder_state(location, assets) == SkillState::Installed &&
      holds_only_assets(location.skill_dir, assets)) {
    for (const SkillAsset& asset : assets) {
      if (auto removed = remove_file(join_path(location.skill_dir, asset.file_name)); !removed) {
        return make_err(skill_io_error("remove skill directory", removed.error()));
      }
    }
    // The files are removed first; rmdir would fail on a folder that still holds them.
    if (auto removed = remove_empty_directory(location.skill_dir); !removed) {
      return make_err(skill_io_error("remove skill directory", removed.error()));
    }
    return make_target(location, SkillState::Uninstalled);
  }
  // Drifted folders, folders with extra entries, links and non-directories are all moved aside
  // whole, never deleted.
  auto moved = move_skill_folder_aside(location);
  if (!moved) return make_err(std::move(moved).error());
  return make_target(location, SkillState::Uninstalled, std::move(moved).value());
}

}  // namespace quarvel::cli
