// `skill`, `doctor` and `demo` run as an agent runs them: the built program, a scratch
// environment built for it alone, one envelope line on standard output and an exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// exit_code keeps its -1 default when pipe creation or the spawn fails, so those failures look the
// same as a timeout or a child killed by a signal.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the program with exactly the given environment, in `cwd`, and collects its output. A
// child still running after 30 seconds is killed and reported as exit code -1.
Outcome run_quarvel(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const fs::path& cwd) {
  Outcome outcome;
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps these pipe ends out of the child; the dup2 file actions give it only fresh
  // copies on standard output and standard error, which do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return outcome;

  // argv[0] is the binary path; argv_store owns the strings, so argv must be filled only after
  // argv_store is complete, because growing it afterwards could move the strings and leave the
  // pointers dangling.
  std::vector<std::string> argv_store = {QUARVEL_BINARY};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  // The child's environment is built only from the map, so it sees none of the test process's
  // variables; the map yields keys in sorted order.
  for (const auto& [key, value] : env) env_store.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // The child changes into cwd before it execs, so relative paths the program resolves land in the
  // scratch work folder.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, QUARVEL_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawn returns an error number instead of setting errno; on failure nothing was started,
  // so there is nothing to wait for.
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return outcome;
  }

  // The deadline is absolute, so however many poll rounds run, the total wait stays at 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  // sinks[i] is the string for fds[i], so stdout bytes go to out and stderr bytes go to err.
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  bool timed_out = false;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // A failed poll, such as one interrupted by a signal, simply retries; the deadline check above
    // still bounds the loop.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // poll ignores negative descriptors, and the fd check also skips a pipe already closed in
      // this loop.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // A read of 0 (end of file, which also follows POLLHUP) or a failed read closes that pipe
      // and counts it as finished.
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Pipes are still open here only after a timeout.
  for (pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  // The child is killed only on timeout; waitpid then reaps it in both cases, so no zombie
  // outlives the test.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that ended by a signal, or one that timed out, reports -1.
  outcome.exit_code = !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Each test gets a fresh temporary root holding a home folder, used as HOME, and a work folder,
// used as the child's current directory, so no run touches the real home.
class SkillE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quarvel-skill-e2e-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer, so pattern then holds the created folder's
    // path; a failed ASSERT in SetUp skips the test body.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    work_ = root_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // Only HOME is passed: no PATH, no CODEX_HOME, nothing else.
  std::map<std::string, std::string> home_env() const { return {{"HOME", home_.string()}}; }

  // Runs with the environment given and checks the one-line shape of the output.
  Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    Outcome o = run_quarvel(args, env, work_);
    EXPECT_FALSE(o.out.empty());
    // With empty output, find returns npos and size() - 1 wraps to the same value, so this check
    // alone would pass; the empty check above catches that case.
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
    EXPECT_EQ(o.err, "");
    // The trailing newline is dropped so tests can compare against envelopes written without it.
    if (!o.out.empty() && o.out.back() == '\n') o.out.pop_back();
    return o;
  }
  Outcome run(const std::vector<std::string>& args) { return run(args, home_env()); }

  // JSON is built by plain concatenation with no escaping, so the temporary paths must not contain
  // quotes or backslashes; key order and the lack of spaces matter because output is compared byte
  // for byte.
  static std::string target(const char* harness, const fs::path& path, const char* state,
                            std::optional<fs::path> backup = std::nullopt) {
    std::string t = std::string("{\"harness\":\"") + harness + "\",\"path\":\"" + path.string() +
                    "\",\"state\":\"" + state + "\"";
    if (backup) t += ",\"backup_path\":\"" + backup->string() + "\"";
    return t + "}";
  }
  static std::string skill_envelope(const char* action, const std::string& targets) {
    return std::string("{\"schema_version\":\"0.1.0\",\"ok\":true,\"command\":\"skill\",") +
           "\"skill\":{\"action\":\"" + action + "\",\"skill_name\":\"tolvar\",\"targets\":[" +
           targets + "]}}";
  }
  // Every expected error is internal_error with exit_code 4 in the body, matching the process exit
  // code the tests check.
  static std::string error_envelope(const char* message) {
    return std::string("{\"schema_version\":\"0.1.0\",\"ok\":false,\"command\":\"skill\",") +
           "\"error\":{\"code\":\"internal_error\",\"message\":\"" + message +
           "\",\"exit_code\":4}}";
  }
  // A missing file reads as an empty string, because the unopened stream yields no characters.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write(const fs::path& path, std::string_view bytes) {
    // Missing parent folders are created first, which lets a test place a file where a skill
    // folder or backup would go.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string repo_doc(const char* name) {
    return read(fs::path(QUARVEL_SOURCE_DIR) / "src/cli/skill" / name);
  }

  // Codex is expected here only while CODEX_HOME is unset or empty.
  fs::path claude_dir() const { return home_ / ".claude/skills/tolvar"; }
  fs::path codex_dir() const { return home_ / ".codex/skills/tolvar"; }
  fs::path claude_backups() const { return home_ / ".claude/skill-backups"; }

  fs::path root_;
  fs::path home_;
  fs::path work_;
};

TEST_F(SkillE2e, InstallWithoutFlagsInstallsBothHarnessesClaudeFirst) {
  Outcome o = run({"skill", "install", "--json"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, skill_envelope("install", target("claude", claude_dir(), "installed") + "," +
                                                 target("codex", codex_dir(), "installed")));
  for (const fs::path& dir : {claude_dir(), codex_dir()}) {
    EXPECT_EQ(read(dir / "SKILL.md"), repo_doc("SKILL.md"));
    EXPECT_EQ(read(dir / "reference.md"), repo_doc("reference.md"));
  }
  // status with --all reports the same targets, in the same order, as install with no harness
  // flag.
  o = run({"skill", "status", "--all", "--json"});
  EXPECT_EQ(o.out, skill_envelope("status", target("claude", claude_dir(), "installed") + "," +
                                                target("codex", codex_dir(), "installed")));
}

TEST_F(SkillE2e, SecondInstallIsUnchangedAndWritesNoBackup) {
  ASSERT_EQ(run({"skill", "install", "--json"}).exit_code, 0);
  Outcome o = run({"skill", "install", "--json"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, skill_envelope("install", target("claude", claude_dir(), "unchanged") + "," +
                                                 target("codex", codex_dir(), "unchanged")));
  // An unchanged copy needs no backup, so neither backup folder is ever created.
  EXPECT_FALSE(fs::exists(claude_backups()));
  EXPECT_FALSE(fs::exists(home_ / ".codex/skill-backups"));
}

TEST_F(SkillE2e, DriftedCopiesGoToNumberedBackups) {
  ASSERT_EQ(run({"skill", "install", "--claude", "--json"}).exit_code, 0);
  std::string changed = repo_doc("SKILL.md");
  // Flipping the lowest bit of byte 10 keeps the size equal, so drift must be found by comparing
  // content, not length.
  changed[10] ^= 1;
  write(claude_dir() / "SKILL.md", changed);
  Outcome o = run({"skill", "status", "--claude", "--json"});
  EXPECT_EQ(o.out, skill_envelope("status", target("claude", claude_dir(), "drifted")));

  o = run({"skill", "install", "--claude", "--json"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, skill_envelope("install", target("claude", claude_dir(), "installed",
                                                    claude_backups() / "tolvar-v0.1.0")));
  // The backup holds the drifted copy, not the repository document.
  EXPECT_EQ(read(claude_backups() / "tolvar-v0.1.0/SKILL.md"), changed);

  write(claude_dir() / "SKILL.md", "third change");
  o = run({"skill", "install", "--claude", "--json"});
  EXPECT_EQ(o.out, skill_envelope("install", target("claude", claude_dir(), "installed",
                                                    claude_backups() / "tolvar-v0.1.0-1")));
  EXPECT_EQ(read(claude_backups() / "tolvar-v0.1.0/SKILL.md"), changed);
  EXPECT_EQ(read(claude_backups() / "tolvar-v0.1.0-1/SKILL.md"), "third change");
}

TEST_F(SkillE2e, MissingReferenceIsDrifted) {
  ASSERT_EQ(run({"skill", "install", "--codex", "--json"}).exit_code, 0);
  // A missing document counts as drift, just as edited content does.
  fs::remove(codex_dir() / "reference.md");
  Outcome o = run({"skill", "status", "--codex", "--json"});
  EXPECT_EQ(o.out, skill_envelope("status", target("codex", codex_dir(), "drifted")));
}

TEST_F(SkillE2e, FileInPlaceOfTheFolderIsInvalidPathAndMovedAsideByInstall) {
  // This writes a regular file at the skill folder's own path.
  write(claude_dir(), "a file");
  Outcome o = run({"skill", "status", "--claude", "--json"});
  EXPECT_EQ(o.out, skill_envelope("status", target("claude", claude_dir(), "invalid_path")));
  o = run({"skill", "install", "--claude", "--json"});
  EXPECT_EQ(o.out, skill_envelope("install", target("claude", claude_dir(), "installed",
                                                    claude_backups() / "tolvar-v0.1.0")));
  // The moved-aside file itself becomes the backup, since there is no folder to hold it.
  EXPECT_EQ(read(claude_backups() / "tolvar-v0.1.0"), "a file");
}

TEST_F(SkillE2e, UninstallOfNothingSucceeds) {
  Outcome o = run({"skill", "uninstall", "--json"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out,
            skill_envelope("uninstall", target("claude", claude_dir(), "not_installed") + "," +
                                            target("codex", codex_dir(), "not_installed")));
}

TEST_F(SkillE2e, UninstallRemovesAnUnmodifiedCopy) {
  ASSERT_EQ(run({"skill", "install", "--json"}).exit_code, 0);
  Outcome o = run({"skill", "uninstall", "--json"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, skill_envelope("uninstall", target("claude", claude_dir(), "uninstalled") + "," +
                                                   target("codex", codex_dir(), "uninstalled")));
  EXPECT_FALSE(fs::exists(claude_dir()));
  EXPECT_FALSE(fs::exists(codex_dir()));
  // An unmodified copy is removed without leaving a backup folder.
  EXPECT_FALSE(fs::exists(claude_backups()));
}

TEST_F(SkillE2e, UninstallKeepsUserDataInTheBackups) {
  ASSERT_EQ(run({"skill", "install", "--json"}).exit_code, 0);
  write(claude_dir() / "SKILL.md", "my own edits");
  // Codex's documents are unchanged, but an extra file in its folder is still enough to force a
  // backup.
  write(codex_dir() / "notes.md", "my notes");
  Outcome o = run({"skill", "uninstall", "--json"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out,
            skill_envelope("uninstall", target("claude", claude_dir(), "uninstalled",
                                               claude_backups() / "tolvar-v0.1.0") +
                                            "," +
                                            target("codex", codex_dir(), "uninstalled",
                                                   home_ / ".codex/skill-backups/tolvar-v0.1.0")));
  EXPECT_EQ(read(claude_backups() / "tolvar-v0.1.0/SKILL.md"), "my own edits");
  EXPECT_EQ(read(home_ / ".codex/skill-backups/tolvar-v0.1.0/notes.md"), "my notes");
  EXPECT_FALSE(fs::exists(claude_dir()));
}

TEST_F(SkillE2e, CodexHomeDecidesTheCodexFolder) {
  const fs::path codex_home = root_ / "codex-home";
  auto env = home_env();
  // CODEX_HOME replaces the home's .codex folder, and the skill goes to its skills/tolvar.
  env["CODEX_HOME"] = codex_home.string();
  Outcome o = run({"skill", "install", "--codex", "--json"}, env);
  EXPECT_EQ(o.out,
            skill_envelope("install", target("codex", codex_home / "skills/tolvar", "installed")));
  EXPECT_EQ(read(codex_home / "skills/tolvar/SKILL.md"), repo_doc("SKILL.md"));

  // Unset, it is the home's .codex folder.
  o = run({"skill", "status", "--codex", "--json"});
  EXPECT_EQ(o.out, skill_envelope("status", target("codex", codex_dir(), "not_installed")));
}

TEST_F(SkillE2e, EnvironmentErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* message;
  };
  // Copied once so the CODEX_HOME case can pair a valid HOME with a relative CODEX_HOME.
  const std::string home = home_.string();
  const std::vector<Case> cases = {
      {"doctor without HOME", {"doctor", "--json"}, {}, "HOME is not set"},
      {"status without HOME", {"skill", "status", "--json"}, {}, "HOME is not set"},
      {"empty HOME", {"skill", "install", "--json"}, {{"HOME", ""}}, "HOME is not set"},
      {"doctor with empty HOME", {"doctor", "--json"}, {{"HOME", ""}}, "HOME is not set"},
      {"relative HOME",
       {"skill", "install", "--json"},
       {{"HOME", "home"}},
       "HOME must be an absolute path"},
      {"relative CODEX_HOME",
       {"skill", "uninstall", "--json"},
       {{"HOME", home}, {"CODEX_HOME", "codex"}},
       "CODEX_HOME must be an absolute path"},
  };
  for (const Case& c : cases) {
    // run also applies its one-line and empty-stderr checks to these error envelopes.
    Outcome o = run(c.args, c.env);
    EXPECT_EQ(o.exit_code, 4) << c.name;
    EXPECT_EQ(o.out, error_envelope(c.message)) << c.name;
  }
  // Nothing was written anywhere, the current directory included.
  EXPECT_TRUE(fs::is_empty(work_));
  // An error must stop the command before it creates any folder.
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(SkillE2e, HomeThatIsNotUtf8EndsWithExitCode4) {
  // run_quarvel is called directly, so neither the one-line shape nor an empty stderr is checked
  // here.
  Outcome o =
      run_quarvel({"skill", "status", "--json"}, {{"HOME", home_.string() + "\xff"}}, work_);
  EXPECT_EQ(o.exit_code, 4);
  EXPECT_EQ(o.out.find('\xff'), std::string::npos);  // never a raw invalid byte in JSON
}

TEST_F(SkillE2e, EmptyCodexHomeNeverTouchesTheCurrentDirectory) {
  // An installed-looking copy under the working directory, where an empty CODEX_HOME would
  // point if it were used as it stands.
  const fs::path decoy = work_ / "skills/tolvar";
  write(decoy / "SKILL.md", repo_doc("SKILL.md"));
  write(decoy / "reference.md", repo_doc("reference.md"));
  auto env = home_env();
  env["CODEX_HOME"] = "";
  // An empty CODEX_HOME falls back to the home's .codex folder, and that folder holds no copy.
  Outcome o = run({"skill", "uninstall", "--codex", "--json"}, env);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, skill_envelope("uninstall", target("codex", codex_dir(), "not_installed")));
  EXPECT_EQ(read(decoy / "SKILL.md"), repo_doc("SKILL.md"));
  EXPECT_EQ(read(decoy / "reference.md"), repo_doc("reference.md"));
}

TEST_F(SkillE2e, LinkAtTheSkillFolderIsMovedNeverFollowed) {
  const fs::path linked = root_ / "user-folder";
  write(linked / "SKILL.md", repo_doc("SKILL.md"));
  write(linked / "reference.md", repo_doc("reference.md"));
  write(linked / "mine.txt", "keep");
  fs::create_directories(claude_dir().parent_path());
  fs::create_directory_symlink(linked, claude_dir());

  Outcome o = run({"skill", "status", "--claude", "--json"});
  // The link's target holds matching documents, yet the link itself is reported as invalid_path.
  EXPECT_EQ(o.out, skill_envelope("status", target("claude", claude_dir(), "invalid_path")));

  o = run({"skill", "uninstall", "--claude", "--json"});
  EXPECT_EQ(o.out, skill_envelope("uninstall", target("claude", claude_dir(), "uninstalled",
                                                      claude_backups() / "tolvar-v0.1.0")));
  // The link itself is moved into the backups, so the folder it points to keeps every file.
  EXPECT_TRUE(fs::is_symlink(claude_backups() / "tolvar-v0.1.0"));
  EXPECT_EQ(read(linked / "mine.txt"), "keep");
  EXPECT_EQ(read(linked / "SKILL.md"), repo_doc("SKILL.md"));

  // The link is recreated; the first backup name is now occupied, so the next one is "-1".
  fs::create_directory_symlink(linked, claude_dir());
  o = run({"skill", "install", "--claude", "--json"});
  EXPECT_EQ(o.out, skill_envelope("install", target("claude", claude_dir(), "installed",
                                                    claude_backups() / "tolvar-v0.1.0-1")));
  EXPECT_TRUE(fs::is_symlink(claude_backups() / "tolvar-v0.1.0-1"));
  // Install replaces the link with a real folder.
  EXPECT_FALSE(fs::is_symlink(claude_dir()));
  EXPECT_EQ(read(linked / "mine.txt"), "keep");
}

TEST_F(SkillE2e, ExistingBackupNamesAreNeverReplaced) {
  write(claude_backups() / "tolvar-v0.1.0", "an older backup");
  // This copy has only SKILL.md, with other content, so install must back it up before writing.
  write(claude_dir() / "SKILL.md", "edited");
  Outcome o = run({"skill", "install", "--claude", "--json"});
  EXPECT_EQ(o.out, skill_envelope("install", target("claude", claude_dir(), "installed",
                                                    claude_backups() / "tolvar-v0.1.0-1")));
  EXPECT_EQ(read(claude_backups() / "tolvar-v0.1.0"), "an older backup");
  EXPECT_EQ(read(claude_backups() / "tolvar-v0.1.0-1/SKILL.md"), "edited");
}

TEST_F(SkillE2e, FifoInPlaceOfADocumentDoesNotBlockStatus) {
  ASSERT_EQ(run({"skill", "install", "--claude", "--json"}).exit_code, 0);
  fs::remove(claude_dir() / "SKILL.md");
  // Opening a FIFO for reading waits for a writer, so a status that opened it that way would hang
  // until run_quarvel's 30-second kill and report -1.
  ASSERT_EQ(::mkfifo((claude_dir() / "SKILL.md").c_str(), 0644), 0);
  // doctor reports both harnesses, Claude first, with the same states that status uses.
  Outcome o = run({"doctor", "--json"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out,
            std::string("{\"schema_version\":\"0.1.0\",\"ok\":true,\"command\":\"doctor\",") +
                "\"doctor\":{\"version\":\"0.1.0\",\"skill_name\":\"tolvar\",\"targets\":[" +
                target("claude", claude_dir(), "drifted") + "," +
                target("codex", codex_dir(), "not_installed") + "]}}");
}

TEST_F(SkillE2e, FailedInstallReportsTheOperation) {
  // With .claude as a file, creating the Claude skill folder fails, and the message carries the
  // system's error text.
  write(home_ / ".claude", "not a folder");
  Outcome o = run({"skill", "install", "--json"});
  EXPECT_EQ(o.exit_code, 4);
  // The whole command fails with exit code 4, and no per-target results are reported.
  EXPECT_EQ(o.out, error_envelope("create skill directory failed: Not a directory"));
}

TEST_F(SkillE2e, DemoNeedsNoHomeAndIsExactly192Bytes) {
  // With an empty environment there is no HOME at all, yet demo still succeeds.
  Outcome o = run_quarvel({"demo", "--json"}, {}, work_);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  const std::string expected =
      "{\"schema_version\":\"0.1.0\",\"ok\":true,\"command\":\"demo\",\"demo\":{\"skill_name\":"
      "\"tolvar\",\"install_command\":\"quarvel skill install --all --json\",\"status_command\":"
      "\"quarvel skill status --all --json\"}}";
  // The length check catches any accidental edit to the literal above.
  EXPECT_EQ(expected.size(), 192u);
  // Output is read raw here, so the envelope keeps its trailing newline.
  EXPECT_EQ(o.out, expected + "\n");
}

}  // namespace
