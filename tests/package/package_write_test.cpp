/*
 * Tests how a finished package reaches disk and the platform calls underneath. write_package and
 * StagedPackage build files in a temporary folder, then publish them under the package directory
 * by a rename that never replaces anything already there, with the manifest written last. The
 * fixture gives each test a fresh scratch root, and the checks count the tree entries afterwards
 * to prove no staging folder is left behind. The Platform tests pin the low-level rules: exclusive
 * creation, refusal to write or read through links, limits on read size, and directory walk order.
 */
#include "package/package_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

#include "model/ids.h"
#include "package/platform.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using testing::list_tree;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Lists each output under its own key and records the SHA-256 of its contents, which is enough for
// write_package to accept.
model::Manifest manifest_for(const PackageOutputs& outputs) {
  model::Manifest m;
  m.document_id = "md_0123456789abcdef";
  for (const auto& [k, v] : outputs) {
    m.outputs[k] = k;
    m.outputs_sha256[k] = model::sha256_hex_string(v);
  }
  return m;
}

class WriteTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  // Every test writes under a fresh .quarvel folder, so tree listings count only what the code
  // under test created.
  std::filesystem::path root() const { return scratch_.path() / ".quarvel"; }
  std::filesystem::path package_dir() const {
    return root() / "md_0123456789abcdef" / "cfg_0000000000000000";
  }
  // Writes the given outputs to the fixed package directory, using a manifest built from those
  // same outputs.
  Result<WriteOutcome, PackageError> write(const PackageOutputs& outputs) {
    return write_package(root(), package_dir(), "md_0123456789abcdef", outputs,
                         manifest_for(outputs));
  }
};

// The key "a//b" is written as a/b, and parent folders such as rag are created as needed.
TEST_F(WriteTest, WritesFilesAndFoldersThenTheManifest) {
  const PackageOutputs outputs = {
      {"a//b", "x"}, {"document.md", "doc"}, {"rag/chunks.json", "{}\n"}};
  auto r = write(outputs);
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  EXPECT_EQ(*r, WriteOutcome::Written);
  EXPECT_EQ(list_tree(package_dir()),
            (std::vector<std::string>{"a", "a/b", "document.md", "manifest.json", "rag",
                                      "rag/chunks.json"}));
  EXPECT_EQ(read_file(package_dir() / "a" / "b"), "x");
  EXPECT_EQ(read_file(package_dir() / "manifest.json"),
            serialize_manifest_file(manifest_for(outputs)));
  // The 8 entries are the document folder, the config folder and the six paths listed above.
  EXPECT_EQ(list_tree(root()).size(), 8u);  // the document folder and the package only
}

// Empty, absolute, dot and dot-dot keys are all rejected before anything is published. Only the
// document folder may remain, with no staging folder and no package.
TEST_F(WriteTest, UnsafeKeysFailAndLeaveNoTemporaryDirectory) {
  for (std::string key : {std::string(""), std::string("/x"), std::string("../x"),
                          std::string("./x"), std::string("a/../b")}) {
    const PackageOutputs outputs = {{"document.md", "doc"}, {key, "x"}};
    auto r = write(outputs);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.error(), PackageError(package_error::Io{
                             "validate package path", key,
                             "package output path must be relative and traversal-free"}));
    EXPECT_EQ(list_tree(root()), std::vector<std::string>{"md_0123456789abcdef"}) << key;
  }
}

// An existing package directory, even an empty one, counts as success with AlreadyExists. Nothing
// is written into it.
TEST_F(WriteTest, AnythingAtThePackagePathIsNeverReplaced) {
  std::filesystem::create_directories(package_dir());
  auto r = write({{"document.md", "doc"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, WriteOutcome::AlreadyExists);
  EXPECT_TRUE(std::filesystem::is_empty(package_dir()));
  EXPECT_EQ(list_tree(root()).size(), 2u);
}

// build_manifest hashes the lock file's bytes into determinism.dependency_lock_sha256 and stores
// the config digest it is given unchanged.
TEST_F(WriteTest, ManifestNeedsTheLockFile) {
  const PackageOutputs outputs = {{"document.md", "doc"}};
  const auto lock = scratch_.path() / "deps.lock";
  write_file(lock, "deb x 1 amd64\n");
  auto m = build_manifest("md_0123456789abcdef", model::Profile::PromptSharp,
                          {"input.md", "text/markdown", std::string(64, 'a')}, outputs,
                          std::string(64, 'b'), lock);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->determinism.dependency_lock_sha256, model::sha256_hex_string("deb x 1 amd64\n"));
  EXPECT_EQ(m->determinism.config_sha256, std::string(64, 'b'));
  EXPECT_EQ(m->determinism.engine_version, "0.1.0");
  EXPECT_EQ(m->outputs, (std::map<std::string, std::string>{{"document.md", "document.md"}}));
  EXPECT_EQ(m->profile, model::Profile::PromptSharp);

  // A missing lock file fails with an Io error. Its context names only the file name, not the full
  // path.
  auto missing = build_manifest("md_0123456789abcdef", model::Profile::PromptSharp, {}, outputs,
                                std::string(64, 'b'), scratch_.path() / "none.lock");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(std::get<package_error::Io>(missing.error()).context, "read none.lock");
}

// Pieces appended to an open file must add up to exactly what is read back. append_copy copies a
// byte range from a file already closed in the same package.
TEST_F(WriteTest, FilesStreamIntoTheStagedPackageAndCopyFromEachOther) {
  auto staged = StagedPackage::create(root(), package_dir(), "md_0123456789abcdef");
  ASSERT_TRUE(staged.ok()) << to_display(staged.error());
  StagedPackage& package = **staged;
  // A piece larger than the write buffer, then many small ones.
  const std::string big(3u << 20, 'b');
  ASSERT_TRUE(package.open("factsheet.json").ok());
  package.append("[");
  package.append(big);
  for (int i = 0; i < 1000; ++i) package.append("0123456789");
  package.append("]");
  ASSERT_TRUE(package.close().ok());
  const std::string list = "[" + big + [] {
    std::string digits;
    for (int i = 0; i < 1000; ++i) digits += "0123456789";
    return digits;
  }() + "]";
  ASSERT_TRUE(package.open("sub/document.ir.json").ok());
  package.append("{\"facts\": ");
  package.append_copy("factsheet.json", 0, list.size());
  package.append("}");
  auto closed = package.close();
  ASSERT_TRUE(closed.ok()) << to_display(closed.error());
  const std::string document = "{\"facts\": " + list + "}";
  // close reports the size and SHA-256 of the bytes written, which the caller can use in the
  // manifest without reading the file again.
  EXPECT_EQ(*closed, (OutputFileInfo{document.size(), model::sha256_hex_string(document)}));

  // A key given twice is refused; nothing replaces the first file.
  auto again = package.open("factsheet.json");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(to_display(again.error()),
            "assemble package outputs failed for factsheet.json: two package files have the same "
            "key");

  std::map<std::string, std::string> digests;
  // files() gives the per-key info for everything closed so far. Here its digests feed
  // make_manifest.
  for (const auto& [key, info] : package.files()) digests[key] = info.sha256;
  const model::Manifest manifest =
      make_manifest("md_0123456789abcdef", model::Profile::MarkdownCanonical, {}, digests,
                    std::string(64, 'c'), std::string(64, 'd'));
  auto published = package.publish(manifest);
  ASSERT_TRUE(published.ok()) << to_display(published.error());
  EXPECT_EQ(*published, WriteOutcome::Written);
  EXPECT_EQ(read_file(package_dir() / "factsheet.json"), list);
  EXPECT_EQ(read_file(package_dir() / "sub" / "document.ir.json"), document);
  EXPECT_EQ(manifest.outputs_sha256.at("factsheet.json"), model::sha256_hex_string(list));
  // The 6 entries are the document folder, the config folder, factsheet.json, manifest.json, sub
  // and sub/document.ir.json.
  EXPECT_EQ(list_tree(root()).size(), 6u);  // no temporary folder is left
}

// discard removes every folder that create made on the way, all the way up to the first folder
// that existed before, here "new".
TEST_F(WriteTest, ADiscardedPackageLeavesTheDiskAsItWasFound) {
  const auto deep_root = scratch_.path() / "new" / "out" / ".quarvel";
  auto staged = StagedPackage::create(
      deep_root, deep_root / "md_0123456789abcdef" / "cfg_0000000000000000", "md_0123456789abcdef");
  ASSERT_TRUE(staged.ok()) << to_display(staged.error());
  ASSERT_TRUE((*staged)->add("document.md", "doc").ok());
  (*staged)->discard();
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "new"));

  // Dropped without discard, only the temporary folder goes.
  {
    auto dropped = StagedPackage::create(root(), package_dir(), "md_0123456789abcdef");
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE((*dropped)->add("document.md", "doc").ok());
  }
  EXPECT_EQ(list_tree(root()), std::vector<std::string>{"md_0123456789abcdef"});
}

// Creating the same folder twice fails with Exists. A durable write never overwrites an existing
// file, and never writes through a symlink to its target.
TEST(Platform, CreationIsExclusiveAndNeverThroughALink) {
  ScratchDir scratch;
  const auto dir = scratch.path() / "d";
  ASSERT_TRUE(platform::create_dir_exclusive(dir).ok());
  auto again = platform::create_dir_exclusive(dir);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, platform::ErrorKind::Exists);

  const auto file = dir / "f";
  ASSERT_TRUE(platform::write_new_file_durable(file, "one").ok());
  auto twice = platform::write_new_file_durable(file, "two");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(read_file(file), "one");

  const auto target = scratch.path() / "target";
  write_file(target, "keep");
  std::filesystem::create_symlink(target, dir / "link");
  EXPECT_FALSE(platform::write_new_file_durable(dir / "link", "evil").ok());
  EXPECT_EQ(read_file(target), "keep");
}

// rename_no_replace fails with Exists even when the target is an empty folder, and leaves the
// source as it was. Once the target is removed, the same call succeeds.
TEST(Platform, RenameNeverReplacesEvenAnEmptyFolder) {
  ScratchDir scratch;
  const auto from = scratch.path() / "from";
  const auto to = scratch.path() / "to";
  write_file(from / "f", "x");
  std::filesystem::create_directory(to);
  auto r = platform::rename_no_replace(from, to);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, platform::ErrorKind::Exists);
  EXPECT_TRUE(std::filesystem::exists(from / "f"));
  EXPECT_TRUE(std::filesystem::is_empty(to));
  std::filesystem::remove(to);
  ASSERT_TRUE(platform::rename_no_replace(from, to).ok());
  EXPECT_EQ(read_file(to / "f"), "x");
}

// Entries are ordered component by component, so a/z.txt comes before a.txt. A directory link is
// listed once as a non-regular entry and is not followed.
TEST(Platform, WalkListsFilesInPlaceAndFlagsLinks) {
  ScratchDir scratch;
  const auto d = scratch.path();
  write_file(d / "b.txt", "");
  write_file(d / "a" / "z.txt", "");
  write_file(d / "a.txt", "");
  write_file(d / "c" / "d" / "e.txt", "");
  std::filesystem::create_directory_symlink(d / "c", d / "l");
  auto walked = platform::walk_files(d);
  ASSERT_TRUE(walked.ok());
  std::vector<std::string> keys;
  for (const auto& e : *walked) {
    std::string k;
    for (const auto& c : e.components) k += (k.empty() ? "" : "/") + c;
    keys.push_back(k + (e.regular ? "" : "@"));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a/z.txt", "a.txt", "b.txt", "c/d/e.txt", "l@"}));
}

// read_file_beneath opens each component without following links. A link partway down the path, or
// a folder at the end, gives NotRegular, and a missing component gives NotFound.
TEST(Platform, ReadBeneathRefusesLinksOnTheWay) {
  ScratchDir scratch;
  const auto d = scratch.path() / "pkg";
  write_file(scratch.path() / "out" / "f.txt", "outside");
  write_file(d / "in" / "f.txt", "inside");
  std::filesystem::create_directory_symlink(scratch.path() / "out", d / "link");
  auto inside = platform::read_file_beneath(d, {"in", "f.txt"});
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(*inside, "inside");
  auto via = platform::read_file_beneath(d, {"link", "f.txt"});
  ASSERT_FALSE(via.ok());
  EXPECT_EQ(via.error().kind, platform::ErrorKind::NotRegular);
  auto missing = platform::read_file_beneath(d, {"nope", "f.txt"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, platform::ErrorKind::NotFound);
  auto folder = platform::read_file_beneath(d, {"in"});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind, platform::ErrorKind::NotRegular);
}

// A size equal to the limit is allowed. One byte over the limit fails with TooLarge.
TEST(Platform, ReadRefusesOversizedFilesUnread) {
  ScratchDir scratch;
  write_file(scratch.path() / "f", "12345");
  EXPECT_TRUE(platform::read_file(scratch.path() / "f", 5).ok());
  auto big = platform::read_file(scratch.path() / "f", 4);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().kind, platform::ErrorKind::TooLarge);
}

// read_regular_file accepts only regular files and applies the same size limit. A link named
// directly is followed. A pipe, a folder or a device gives NotRegular, and a missing path gives
// NotFound.
TEST(Platform, ReadRegularFileRefusesEverythingElseUnread) {
  ScratchDir scratch;
  write_file(scratch.path() / "f", "12345");
  const auto fifo = scratch.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(scratch.path() / "dir");
  std::filesystem::create_symlink("f", scratch.path() / "link");
  struct Case {
    std::filesystem::path path;
    std::uint64_t limit;
    // A case with no expected error must return the whole five-byte file.
    std::optional<platform::ErrorKind> error;  // none: read whole
  };
  const Case cases[] = {
      {scratch.path() / "f", 5, std::nullopt},
      {scratch.path() / "link", 5, std::nullopt},  // a link a user names is followed
      {scratch.path() / "f", 4, platform::ErrorKind::TooLarge},
      {fifo, 5, platform::ErrorKind::NotRegular},  // no writer: must not wait for one
      {scratch.path() / "dir", 5, platform::ErrorKind::NotRegular},
      {"/dev/zero", 5, platform::ErrorKind::NotRegular},
      {scratch.path() / "missing", 5, platform::ErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    auto r = platform::read_regular_file(c.path, c.limit);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message;
      EXPECT_EQ(*r, "12345");
    } else {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error().kind, *c.error) << c.path;
    }
  }
}

}  // namespace
}  // namespace quarvel::package
