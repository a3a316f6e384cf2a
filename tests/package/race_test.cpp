/*
 * Forks twelve processes that build the same Markdown package into one output directory at the
 * same moment, using a "go" file as the starting signal, and maps each child's result to an exit
 * code. The parent checks that every child succeeded and at least one built fresh. It then checks
 * that the package root holds one entry with one entry inside, so no temporary directory outlived
 * a build. A final in-process build must be a cache hit.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "package/build.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using testing::list_tree;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// Exit codes of a child build.
constexpr int kFresh = 10;
// Distinct codes let the parent count cache hits apart from fresh builds; `kFailed` follows a
// printed error.
constexpr int kCached = 11;
constexpr int kFailed = 12;

TEST(Race, DozenBuildsOfOnePackageAllSucceed) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", std::nullopt);
  ScratchDir scratch;
  const auto in = scratch.path() / "big.md";
  std::string text;
  // Four hundred sections give each build enough work that the concurrent builds overlap.
  for (int i = 0; i < 400; ++i) {
    text += "## Section " + std::to_string(i) + "\n\nParagraph with id ABC-" + std::to_string(i) +
            " and https://example.com/" + std::to_string(i % 7) + " words words words.\n\n";
  }
  write_file(in, text);
  const auto out = scratch.path() / "out";
  const auto go = scratch.path() / "go";

  std::vector<pid_t> children;
  for (int i = 0; i < 12; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child spins with `yield` until the parent creates the go file, then leaves through
    // `_exit`, which skips atexit handlers and static destructors inherited from the test process.
    if (pid == 0) {
      // Start together, so that the builds overlap.
      while (!std::filesystem::exists(go)) std::this_thread::yield();
      auto r =
          build_package(PackageRequest{InputPath{in}, out, model::Profile::RagPackage, {}}, {});
      if (!r.ok()) {
        std::fprintf(stderr, "child: %s\n", to_display(r.error()).c_str());
        ::_exit(kFailed);
      }
      ::_exit(r->cached ? kCached : kFresh);
    }
    children.push_back(pid);
  }
  // Written only after all twelve forks, so every child is already waiting.
  write_file(go, "");
  int fresh = 0;
  int cached = 0;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == kFresh || code == kCached) << code;
    fresh += code == kFresh;
    cached += code == kCached;
  }
  EXPECT_EQ(fresh + cached, 12);
  // No package existed before, so at least one child must have built it fresh.
  EXPECT_GE(fresh, 1);
  std::printf("fresh builds %d, cache hits %d\n", fresh, cached);
  // One package, nothing else: no temporary directory survives any of the twelve builds.
  const auto root = out / ".quarvel";
  std::vector<std::string> top;
  for (const auto& e : std::filesystem::directory_iterator(root)) {
    top.push_back(e.path().filename().string());
  }
  ASSERT_EQ(top.size(), 1u);
  std::vector<std::string> configs;
  for (const auto& e : std::filesystem::directory_iterator(root / top[0])) {
    configs.push_back(e.path().filename().string());
  }
  EXPECT_EQ(configs.size(), 1u);

  // After the race, a further build of the same request must hit the cache.
  auto again =
      build_package(PackageRequest{InputPath{in}, out, model::Profile::RagPackage, {}}, {});
  ASSERT_TRUE(again.ok()) << to_display(again.error());
  EXPECT_TRUE(again->cached);
}

}  // namespace
}  // namespace quarvel::package
