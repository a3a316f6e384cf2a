// Package contents and the package write, driven through the built binary: the temporary
// folder cannot be swapped under a writer, prompt.md shows code exactly as document.md does,
// and facts whose ids collide are both kept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUARVEL_BINARY;

// The value of the first string member `"key":"..."` of a compact envelope (no escapes).
std::string string_member(const std::string& json, const std::string& key) {
  const std::string needle = "\"" + key + "\":\"";
  const auto at = json.find(needle);
  if (at == std::string::npos) return "";
  const auto start = at + needle.size();
  return json.substr(start, json.find('"', start) - start);
}

class PackageFaults : public ::testing::Test {
 protected:
  RunResult quarvel(const std::vector<std::string>& args) {
    return run_program(kBinary, args,
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}});
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    write_file(scratch_ / name, bytes);
    return scratch_ / name;
  }
  ScratchDir scratch_;
};

TEST_F(PackageFaults, PromptShowsCodeBlocksExactlyAsDocumentMd) {
  // The link used three times makes the compact rewrite turn links into reference form; that
  // must not reach the code, nor may trimming take its indentation or the fence its language.
  const std::string code =
      "    indented\n"
      "# install [a](http://x.io/p) [b](http://x.io/p)\n";
  const std::string backticks = "a ``` run\n```\nand a fence line\n";
  const fs::path in = write("code.md",
                            "Intro [c](http://x.io/p), [d](http://x.io/p) and "
                            "[e](http://x.io/p).\n\n```sh\n" +
                                code + "```\n\n````\n" + backticks + "````\n");
  const RunResult r = quarvel({"pack", in.string(), "--profile", "prompt_sharp", "--out",
                               (scratch_ / "out").string(), "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const fs::path dir = string_member(r.out, "package_dir");
  const std::string prompt = read_file(dir / "prompt.md");
  const std::string document = read_file(dir / "document.md");
  const std::string blocks[] = {"```sh\n" + code + "```\n", "````\n" + backticks + "````\n"};
  for (const std::string& block : blocks) {
    EXPECT_NE(document.find(block), std::string::npos) << document;
    EXPECT_NE(prompt.find(" -->\n" + block + "\n"), std::string::npos) << prompt;
  }
  // Other blocks keep their compact Markdown.
  EXPECT_NE(prompt.find("Intro [c][1], [d][1] and [e][1]."), std::string::npos) << prompt;
}

TEST_F(PackageFaults, FactsWhoseIdsCollideAreBothKept) {
  // Both hashes get the id fact_8f9e8bfe (32 bits of a digest); neither may be lost.
  const fs::path in = write("hashes.txt", "2a1853bb 36b4899f\n");
  const RunResult r = quarvel({"convert", in.string(), "--profile", "markdown_canonical", "--out",
                               (scratch_ / "out").string(), "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(R"("facts":2)"), std::string::npos) << r.out;
  const std::string facts =
      read_file(fs::path(string_member(r.out, "package_dir")) / "factsheet.json");
  for (const std::string value : {"2a1853bb", "36b4899f"}) {
    EXPECT_NE(
        facts.find("\"id\": \"fact_8f9e8bfe\",\n      \"kind\": \"hash\",\n      \"value\": \"" +
                   value + "\""),
        std::string::npos)
        << facts;
  }
}

// A few megabytes of fact-dense text: writing its package takes long enough for the folder to
// be swapped while the files go in.
std::string dense_text() {
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i) {
    const std::string n = std::to_string(i);
    text += "Paid $" + n + ".50 on 2024-03-1" + std::to_string(i % 10) + " for ORD-" + n +
            " see https://example.com/r/" + n + " weight " + n + " kg. ";
  }
  return text + "\n";
}

TEST_F(PackageFaults, ATemporaryFolderSwappedDuringTheWriteIsNeverPublishedAsOk) {
  const fs::path in = write("dense.md", dense_text());
  // A trial whose build finishes before the swapper sees its folder proves nothing; a few of
  // them are allowed, as long as most trials do swap the folder.
  int swaps = 0;
  for (int trial = 0; trial < 6 && swaps < 3; ++trial) {
    const fs::path out = scratch_ / ("out" + std::to_string(trial));
    const fs::path root = out / ".quarvel";
    std::atomic<bool> stop{false};
    std::atomic<bool> swapped{false};
    fs::path replacement;
    // Once the writer's temporary folder holds its first file, delete it and make a new folder
    // of the same name, as a second writer with the same name would.
    std::thread swapper([&] {
      while (!stop && !swapped) {
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
          const std::string name = it->path().filename().string();
          if (name.find(".tmp.") == std::string::npos || fs::is_empty(it->path(), ec)) continue;
          // The writer may add a file while the folder is being removed, which then fails and
          // leaves the writer's own folder in place: that trial swapped nothing.
          fs::remove_all(it->path(), ec);
          if (ec || !fs::create_directory(it->path(), ec) || ec) break;
          replacement = it->path();
          swapped = true;
          break;
        }
        std::this_thread::yield();
      }
    });
    const RunResult r = quarvel({"convert", in.string(), "--profile", "markdown_canonical", "--out",
                                 out.string(), "--json"});
    stop = true;
    swapper.join();
    if (!swapped) continue;
    ++swaps;
    if (r.exit_code == 0) {
      // Only a package whose every file is there may be reported: it must verify as a cache hit.
      const RunResult again = quarvel({"convert", in.string(), "--profile", "markdown_canonical",
                                       "--out", out.string(), "--json"});
      EXPECT_EQ(again.exit_code, 0) << "trial " << trial << ": " << again.out;
      EXPECT_NE(again.out.find(R"("cached":true)"), std::string::npos) << again.out;
    } else {
      EXPECT_EQ(r.exit_code, 4) << r.out;
      EXPECT_NE(r.out.find(R"("code":"internal_error")"), std::string::npos) << r.out;
      // The folder put in its place is not the writer's to remove, and no package appeared.
      EXPECT_TRUE(fs::is_directory(replacement)) << "trial " << trial;
      std::error_code ec;
      EXPECT_EQ(std::distance(fs::directory_iterator(root, ec), fs::directory_iterator()), 2)
          << "trial " << trial;
    }
  }
  EXPECT_GE(swaps, 3);
}

}  // namespace
}  // namespace quarvel::e2e
