// The skill installer on a scratch home: where each harness keeps the skill, the states of an
// installed copy, and install and uninstall, which move everything but our own files aside.
#include "cli/skill_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/skill.h"

namespace quarvel::cli {
namespace {

namespace fs = std::filesystem;

// The two assets every fixture test installs and compares against. `write` and `read` use binary
// mode, so these CRLF endings reach the disk and come back unchanged, and the status checks
// compare them byte for byte.
const std::array<SkillAsset, 2> kAssets = {SkillAsset{"SKILL.md", "skill\r\nbody\r\n"},
                                           SkillAsset{"reference.md", "ref\r\n"}};

// Each test gets a fresh directory under the system temp folder as its home. `location_` is the
// one harness location that the fixture helpers act on.
class ScratchHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` fills in the trailing XXXXXX in place, so it needs the writable buffer of
    // `pattern`. If it fails it returns null, and the assertion ends `SetUp` before `root_` is
    // set.
    std::string pattern = (fs::temp_directory_path() / "quarvel-skill-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // `skill_dir` and `backup_root` for every `TEST_F` below come from this location, so they all
    // lie inside `root_`.
    location_ = skill_install_paths(Harness::Claude, root_.string(), "");
  }
  void TearDown() override {
    std::error_code ec;
    // The `error_code` overload keeps a failed cleanup from throwing out of `TearDown`.
    fs::remove_all(root_, ec);  // removes links, never their targets
  }

 public:
  // Parents are created first, so a test can place a file at any depth, or put a plain file where
  // a folder is expected, as `write(skill_dir(), ...)` does. `trunc` makes a rewrite replace the
  // whole content, even when the new bytes are shorter.
  static void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A path that cannot be opened gives an empty string, because the stream buffer then yields
  // end-of-file at once.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Writes exactly the asset files, which is the shape `state()` reports as `Installed`. Over an
  // existing folder it restores edited assets but leaves any extra files in place.
  void install_copy(const fs::path& dir) {
    for (const SkillAsset& asset : kAssets) write(dir / asset.file_name, asset.content);
  }
  fs::path skill_dir() const { return location_.skill_dir; }
  fs::path backups() const { return location_.backup_root; }
  SkillState state() const { return skill_folder_state(location_, kAssets); }

  // These are public so that the capture-free lambdas in `UninstallMovesEverythingElseAside` can
  // reach them through a fixture reference.
  fs::path root_;
  SkillLocation location_;
};

// ---- Environment and paths ----

struct EnvCase {
  const char* name;
  // `std::nullopt` models an unset variable. An engaged value, even an empty one, models a set
  // variable.
  std::optional<std::string> home;
  std::optional<std::string> codex_home;
  std::string expected;  // the error message, or the codex skill folder
};

// Each case resolves both harnesses. An expected value starting with "error:" marks a case that
// must fail. Otherwise the value is the codex skill folder the resolver must produce.
TEST(ResolveSkillTargets, ChecksHomeAndCodexHome) {
  const std::vector<EnvCase> cases = {
      {"home unset", std::nullopt, std::nullopt, "error:HOME is not set"},
      {"home empty", "", "/c", "error:HOME is not set"},
      {"home relative", "home/u", std::nullopt, "error:HOME must be an absolute path"},
      {"home dot", ".", std::nullopt, "error:HOME must be an absolute path"},
      {"codex relative", "/h", "codex", "error:CODEX_HOME must be an absolute path"},
      {"codex unset", "/h", std::nullopt, "/h/.codex/skills/tolvar"},
      {"codex empty counts as unset", "/h", "", "/h/.codex/skills/tolvar"},
      {"codex set", "/h", "/opt/codex", "/opt/codex/skills/tolvar"},
      {"trailing separators", "/h/", "/opt/codex/", "/opt/codex/skills/tolvar"},
  };
  for (const EnvCase& c : cases) {
    auto got = resolve_skill_targets({Harness::Claude, Harness::Codex},
                                     SkillEnvironment{c.home, c.codex_home});
    // `substr(6)` drops the six characters of "error:", leaving the message text that is compared.
    if (c.expected.starts_with("error:")) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.expected.substr(6)) << c.name;
      // Every environment failure carries the same code, exit code 4 and command, whichever
      // variable was wrong.
      EXPECT_EQ(got.error().code, "internal_error") << c.name;
      EXPECT_EQ(got.error().exit_code, 4) << c.name;
      EXPECT_EQ(got.error().command, CommandName::Skill) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      // Only the codex entry is compared here because it alone depends on `CODEX_HOME`. The other
      // folder is pinned in the next test.
      ASSERT_EQ(got->size(), 2u);
      EXPECT_EQ((*got)[1].harness, Harness::Codex);
      EXPECT_EQ((*got)[1].skill_dir, c.expected) << c.name;
    }
  }
}

// Locations come back in the order the harnesses were requested. Each location is its skill folder
// plus a `skill-backups` folder beside the harness's `skills` folder.
TEST(ResolveSkillTargets, HarnessFoldersInRequestedOrder) {
  auto got =
      resolve_skill_targets({Harness::Claude, Harness::Codex}, SkillEnvironment{"/home/u", "/cx"});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0], (SkillLocation{"/home/u/.claude/skills/tolvar",
                                      "/home/u/.claude/skill-backups", Harness::Claude}));
  EXPECT_EQ((*got)[1], (SkillLocation{"/cx/skills/tolvar", "/cx/skill-backups", Harness::Codex}));
  // With `CODEX_HOME` unset, the codex root falls back to `.codex` under `HOME`, and that fallback
  // applies to the backup root as well.
  auto codex_only = resolve_skill_targets({Harness::Codex}, SkillEnvironment{"/home/u", {}});
  ASSERT_TRUE(codex_only);
  ASSERT_EQ(codex_only->size(), 1u);
  EXPECT_EQ((*codex_only)[0].backup_root, "/home/u/.codex/skill-backups");
}

// ---- Status ----

TEST_F(ScratchHome, StatusOfEachShape) {
  // Nothing has been written yet, so the folder is absent.
  EXPECT_EQ(state(), SkillState::NotInstalled);

  install_copy(skill_dir());
  EXPECT_EQ(state(), SkillState::Installed);

  // Files other than the assets are not compared, so they do not turn an exact copy into a drifted
  // one.
  write(skill_dir() / "notes.txt", "other files are not looked at");
  EXPECT_EQ(state(), SkillState::Installed);

  // Same length, different bytes: the comparison is on content, not size.
  write(skill_dir() / "SKILL.md", "skill\r\nbodY\r\n");  // one byte changed
  EXPECT_EQ(state(), SkillState::Drifted);

  // Content that matches the asset as a prefix but has one extra byte still differs.
  write(skill_dir() / "SKILL.md", std::string(kAssets[0].content) + "x");  // longer
  EXPECT_EQ(state(), SkillState::Drifted);

  // `install_copy` restores `SKILL.md`. Removing `reference.md` then leaves the folder present
  // with one asset missing, which counts as drifted rather than not installed.
  install_copy(skill_dir());
  fs::remove(skill_dir() / "reference.md");
  EXPECT_EQ(state(), SkillState::Drifted);
}

TEST_F(ScratchHome, StatusOfFileOrLinkInPlaceOfTheFolderIsInvalidPath) {
  // `write` creates the parent and makes the skill path itself a regular file.
  write(skill_dir(), "a file");
  EXPECT_EQ(state(), SkillState::InvalidPath);

  fs::remove(skill_dir());
  install_copy(root_ / "elsewhere");
  // The link points at an exact copy, yet it still reports `InvalidPath`, so the status check
  // judges the link and does not follow it.
  fs::create_directory_symlink(root_ / "elsewhere", skill_dir());
  EXPECT_EQ(state(), SkillState::InvalidPath);
}

TEST_F(ScratchHome, StatusReadsOnlyRegularFiles) {
  install_copy(skill_dir());
  fs::remove(skill_dir() / "SKILL.md");
  // A FIFO without a writer would block an ordinary open for reading.
  ASSERT_EQ(::mkfifo((skill_dir() / "SKILL.md").c_str(), 0644), 0);
  // Reaching `Drifted` instead of hanging shows that the check does not open a non-regular file as
  // an asset.
  EXPECT_EQ(state(), SkillState::Drifted);

  fs::remove(skill_dir() / "SKILL.md");
  write(root_ / "copy.md", kAssets[0].content);
  // The link's target holds the exact asset bytes. A linked asset still counts as drifted.
  fs::create_symlink(root_ / "copy.md", skill_dir() / "SKILL.md");
  EXPECT_EQ(state(), SkillState::Drifted);

  fs::remove(skill_dir() / "SKILL.md");
  // A directory under the asset's name is likewise not an asset file.
  fs::create_directory(skill_dir() / "SKILL.md");
  EXPECT_EQ(state(), SkillState::Drifted);
}

// ---- Install ----

TEST_F(ScratchHome, InstallWritesTheAssetsThenReportsUnchanged) {
  // A fresh install writes both assets and has nothing to move aside.
  auto first = install_skill_target(location_, kAssets);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state, "installed");
  EXPECT_EQ(first->path, skill_dir().string());
  EXPECT_FALSE(first->backup_path);
  EXPECT_EQ(read(skill_dir() / "SKILL.md"), kAssets[0].content);
  EXPECT_EQ(read(skill_dir() / "reference.md"), kAssets[1].content);

  // A second run over an exact copy changes nothing: it reports "unchanged" and does not even
  // create the backup root.
  auto second = install_skill_target(location_, kAssets);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->state, "unchanged");
  EXPECT_FALSE(second->backup_path);
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(ScratchHome, InstallMovesEarlierCopiesToNumberedBackups) {
  // The first backup takes the bare name. Each later one adds -1, -2 and so on, because earlier
  // backups stay in the same root.
  const std::vector<std::string> expected = {"tolvar-v0.1.0", "tolvar-v0.1.0-1", "tolvar-v0.1.0-2"};
  for (std::size_t round = 0; round < expected.size(); ++round) {
    install_copy(skill_dir());
    const std::string edit = "edit " + std::to_string(round);
    // Editing `SKILL.md` makes the copy drifted, so each install has something to move aside.
    write(skill_dir() / "SKILL.md", edit);
    auto got = install_skill_target(location_, kAssets);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->state, "installed");
    ASSERT_TRUE(got->backup_path);
    EXPECT_EQ(*got->backup_path, (backups() / expected[round]).string());
    EXPECT_EQ(read(backups() / expected[round] / "SKILL.md"), edit);
    // After each move, the newly installed folder is an exact copy again.
    EXPECT_EQ(state(), SkillState::Installed);
  }
}

// Three names are already taken by entries of different kinds. The installer must skip all of them
// and take -3, without touching any of them.
TEST_F(ScratchHome, BackupNeverReplacesAnExistingEntry) {
  // Taken names of every kind: a file, a dangling link, an empty directory.
  write(backups() / "tolvar-v0.1.0", "precious");
  // The link points nowhere. A check that followed links would see no entry here, yet the name
  // still counts as taken.
  fs::create_symlink(root_ / "nowhere", backups() / "tolvar-v0.1.0-1");
  fs::create_directories(backups() / "tolvar-v0.1.0-2");
  // A lone `SKILL.md` with other bytes is a drifted copy, which forces a backup.
  write(skill_dir() / "SKILL.md", "old");

  auto got = install_skill_target(location_, kAssets);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got->backup_path, (backups() / "tolvar-v0.1.0-3").string());
  // Each taken entry keeps its kind and content after the install.
  EXPECT_EQ(read(backups() / "tolvar-v0.1.0"), "precious");
  EXPECT_TRUE(fs::is_symlink(backups() / "tolvar-v0.1.0-1"));
  EXPECT_TRUE(fs::is_empty(backups() / "tolvar-v0.1.0-2"));
  EXPECT_EQ(read(backups() / "tolvar-v0.1.0-3" / "SKILL.md"), "old");
}

TEST_F(ScratchHome, InstallMovesAFileAside) {
  // A regular file at the skill path is moved aside unchanged, and a real folder is installed in
  // its place.
  write(skill_dir(), "a file");
  auto got = install_skill_target(location_, kAssets);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->state, "installed");
  EXPECT_EQ(read(backups() / "tolvar-v0.1.0"), "a file");
  EXPECT_EQ(state(), SkillState::Installed);
}

TEST_F(ScratchHome, InstallMovesALinkItselfNeverItsTarget) {
  const fs::path target = root_ / "user-dir";
  write(target / "SKILL.md", "user data");
  // `create_directory_symlink` does not create parents, so the harness `skills` folder is made
  // first.
  fs::create_directories(skill_dir().parent_path());
  fs::create_directory_symlink(target, skill_dir());

  auto got = install_skill_target(location_, kAssets);
  ASSERT_TRUE(got);
  // The backup is the link itself, still pointing at the same target, and the user's folder keeps
  // its content.
  EXPECT_TRUE(fs::is_symlink(backups() / "tolvar-v0.1.0"));
  EXPECT_EQ(fs::read_symlink(backups() / "tolvar-v0.1.0"), target);
  EXPECT_EQ(read(target / "SKILL.md"), "user data");
  // The skill path is now a real folder rather than the link.
  EXPECT_FALSE(fs::is_symlink(skill_dir()));
  EXPECT_EQ(state(), SkillState::Installed);
}

TEST_F(ScratchHome, FailuresNameTheOperationNotThePath) {
  // A file where the harness folder should be: the skill folder cannot be created.
  write(root_ / ".claude", "not a folder");
  auto got = install_skill_target(location_, kAssets);
  ASSERT_FALSE(got);
  // The message is the operation name plus the system error text, with no path in it.
  EXPECT_EQ(got.error().message, "create skill directory failed: Not a directory");
  EXPECT_EQ(got.error().code, "internal_error");
  EXPECT_EQ(got.error().exit_code, 4);

  // A file where the backups should go: the earlier copy cannot be moved aside.
  fs::remove(root_ / ".claude");
  // This recreates `.claude` as a folder with a drifted copy, then blocks the backup root with a
  // file.
  write(skill_dir() / "SKILL.md", "old");
  write(backups(), "not a folder");
  got = install_skill_target(location_, kAssets);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "create skill backup directory failed: Not a directory");
  // Moving aside fails before anything is written, so the earlier copy is left as it was.
  EXPECT_EQ(read(skill_dir() / "SKILL.md"), "old");
}

// ---- Uninstall ----

TEST_F(ScratchHome, UninstallOfNothingIsNotInstalled) {
  // With no folder there, uninstall reports "not_installed" and makes no backup.
  auto got = uninstall_skill_target(location_, kAssets);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->state, "not_installed");
  EXPECT_FALSE(got->backup_path);
}

// An exact copy is deleted, not backed up.
TEST_F(ScratchHome, UninstallRemovesAnUnmodifiedCopy) {
  install_copy(skill_dir());
  auto got = uninstall_skill_target(location_, kAssets);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->state, "uninstalled");
  EXPECT_FALSE(got->backup_path);
  // `symlink_status` also catches a leftover link, which `exists` on a plain path would follow.
  EXPECT_FALSE(fs::exists(fs::symlink_status(skill_dir())));
  // Only the skill folder goes away. The harness folder above it stays, and no backup root is
  // created.
  EXPECT_TRUE(fs::exists(skill_dir().parent_path()));
  EXPECT_FALSE(fs::exists(backups()));
}

// Every other shape, including an exact copy with any extra entry, is moved aside. The shapes run
// one after another against the same home, so their backups pile up as the bare name, then -1
// through -4.
TEST_F(ScratchHome, UninstallMovesEverythingElseAside) {
  struct Shape {
    const char* name;
    // A plain function pointer is enough here because none of the lambdas captures anything.
    void (*make)(ScratchHome&);
  };
  const Shape shapes[] = {
      {"edited copy", [](ScratchHome& t) { write(t.skill_dir() / "SKILL.md", "edited"); }},
      {"copy with a user file",
       [](ScratchHome& t) {
         t.install_copy(t.skill_dir());
         write(t.skill_dir() / "notes.txt", "mine");
       }},
      {"copy with a sub-folder",
       [](ScratchHome& t) {
         t.install_copy(t.skill_dir());
         fs::create_directories(t.skill_dir() / "extra");
       }},
      {"file in place of the folder", [](ScratchHome& t) { write(t.skill_dir(), "mine"); }},
      {"link in place of the folder",
       [](ScratchHome& t) {
         t.install_copy(t.root_ / "linked");
         fs::create_directories(t.skill_dir().parent_path());
         fs::create_directory_symlink(t.root_ / "linked", t.skill_dir());
       }},
  };
  int round = 0;
  for (const Shape& shape : shapes) {
    shape.make(*this);
    auto got = uninstall_skill_target(location_, kAssets);
    ASSERT_TRUE(got) << shape.name;
    EXPECT_EQ(got->state, "uninstalled") << shape.name;
    std::string name = "tolvar-v0.1.0";
    // Round 0 takes the bare name, and round n takes the suffix -n, which matches the order of
    // `shapes`.
    if (round > 0) name += "-" + std::to_string(round);
    ASSERT_TRUE(got->backup_path) << shape.name;
    EXPECT_EQ(*got->backup_path, (backups() / name).string()) << shape.name;
    // `symlink_status` is used so the link backed up in the last round counts as present, whatever
    // its target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(backups() / name))) << shape.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(skill_dir()))) << shape.name;
    ++round;
  }
  EXPECT_EQ(read(backups() / "tolvar-v0.1.0" / "SKILL.md"), "edited");
  EXPECT_EQ(read(backups() / "tolvar-v0.1.0-1" / "notes.txt"), "mine");
  // Round 3 was the file shape, so its backup is a file rather than a folder.
  EXPECT_EQ(read(backups() / "tolvar-v0.1.0-3"), "mine");
  EXPECT_TRUE(fs::is_symlink(backups() / "tolvar-v0.1.0-4"));
  // Backing up the link in round 4 leaves the linked folder's content intact.
  EXPECT_EQ(read(root_ / "linked" / "SKILL.md"), kAssets[0].content);  // the target is untouched
}

TEST_F(ScratchHome, FailureForOneHarnessKeepsTheWorkDoneForTheOther) {
  // `CODEX_HOME` will point at this regular file, so the codex skill folder cannot be created.
  write(root_ / "codex-file", "not a folder");
  // `HOME` is `root_`, so the first harness resolves to the same location as `location_`.
  const SkillEnvironment env{root_.string(), (root_ / "codex-file").string()};
  // The harnesses are processed in the requested order. The codex failure becomes the result, but
  // the install already done before it is not rolled back.
  auto got = run_skill_in(SkillAction::Install, {Harness::Claude, Harness::Codex}, env);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "create skill directory failed: Not a directory");
  EXPECT_EQ(got.error().command, CommandName::Skill);
  // The claude copy was installed before codex failed, and stays.
  EXPECT_EQ(skill_folder_state(location_, skill_assets()), SkillState::Installed);
}

// "unchanged" and "uninstalled" are install and uninstall outcomes rather than folder states, yet
// they share the same text function.
TEST(SkillStateText, WireTexts) {
  EXPECT_EQ(skill_state_text(SkillState::NotInstalled), "not_installed");
  EXPECT_EQ(skill_state_text(SkillState::InvalidPath), "invalid_path");
  EXPECT_EQ(skill_state_text(SkillState::Drifted), "drifted");
  EXPECT_EQ(skill_state_text(SkillState::Installed), "installed");
  EXPECT_EQ(skill_state_text(SkillState::Unchanged), "unchanged");
  EXPECT_EQ(skill_state_text(SkillState::Uninstalled), "uninstalled");
}

}  // namespace
}  // namespace quarvel::cli
