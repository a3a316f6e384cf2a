/*
 * Checks how a package already on disk is verified before it is reused. SetUp builds one
 * PromptSharp package from kSample; each test then edits, adds, removes or links files in that
 * folder. It then either calls lookup_cached_package with query(), which rebuilds the lookup the
 * first build answered, or repeats the identical build_package request. A successful lookup holds
 * either nothing (build anew) or a report marked cached. Each disagreement tested here comes back
 * as a ConfigMismatch naming what was found and what was expected, or as an Io or Json error.
 * Manifest edits go through rewrite_manifest, so the file keeps the form the package writer gives
 * it.
 */
#include "package/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/ids.h"
#include "model/record_read.h"
#include "package/build.h"
#include "package/package_write.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using testing::list_tree;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// Markdown input of every test in this file; its byte length is the input size that query() passes
// to the cache.
constexpr const char* kSample =
    "# Cache\n\nA paragraph with https://example.com/x and 42 kg.\n\n| a | b |\n|---|---|\n| 1 | 2 "
    "|\n";

// Fixture whose members hold one built package and the paths and report needed to look it up again
// or to rebuild it.
class CacheTest : public ::testing::Test {
 protected:
  // Declared first, so SOURCE_DATE_EPOCH is unset for the whole test and every build in a test
  // runs under the same environment. The identical second request must therefore land on the same
  // package folder.
  ScopedEnv epoch_{"SOURCE_DATE_EPOCH", std::nullopt};
  ScratchDir scratch_;
  std::filesystem::path in_;
  // Report of the SetUp build; tests compare later reports against it and take the package folder,
  // ids and digests from it.
  PackageReport first_;

  // A failed ASSERT here ends SetUp with a fatal failure, and gtest then skips the test body, so
  // no test runs without a first package.
  void SetUp() override {
    in_ = scratch_.path() / "a.md";
    write_file(in_, kSample);
    auto r = build();
    ASSERT_TRUE(r.ok()) << to_display(r.error());
    first_ = std::move(r).value();
  }

  // The same request each time: same input, output root scratch/out and empty options. The default
  // profile matches SetUp, so a second call goes through the cache path instead of writing a new
  // package.
  Result<PackageReport, PackageError> build(model::Profile p = model::Profile::PromptSharp) {
    return build_package(PackageRequest{InputPath{in_}, scratch_.path() / "out", p, {}}, {});
  }

  // Package folder of the first build; empty until SetUp has stored first_.
  const std::filesystem::path& dir() const { return first_.package_dir; }

  // Replaces manifest.json with the writer's own serialization of m, so only the edited fields
  // differ from a genuine manifest and the written-form check does not fire first.
  void rewrite_manifest(const model::Manifest& m) {
    std::filesystem::remove(dir() / "manifest.json");
    write_file(dir() / "manifest.json", serialize_manifest_file(m));
  }

  // The next identical request must fail with this mismatch.
  void expect_mismatch(const std::string& found, const std::string& expected) {
    auto r = build();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(std::holds_alternative<package_error::ConfigMismatch>(r.error()));
    // Comparing the displayed text of a ConfigMismatch built from the package folder, found and
    // expected checks all three fields at once.
    EXPECT_EQ(to_display(r.error()),
              to_display(package_error::ConfigMismatch{dir().string(), found, expected}));
  }

  // Lookup matching the SetUp build field by field: folder, document id, profile, config digest,
  // the manifest's input record and the input size in bytes.
  CacheQuery query() const {
    return CacheQuery{dir(),
                      first_.document_id,
                      model::Profile::PromptSharp,
                      first_.config_sha256,
                      first_.manifest.input,
                      std::string(kSample).size()};
  }
};

// lookup_cached_package returns a Result holding an optional report: an error for a mismatch, ok
// and empty for no package, ok and a value for a hit. The first dereference opens the Result, the
// second the optional.
TEST_F(CacheTest, HitReportsTheStoredPackage) {
  auto r = lookup_cached_package(query());
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  const PackageReport& hit = **r;
  EXPECT_TRUE(hit.cached);
  EXPECT_EQ(hit.manifest, first_.manifest);
  EXPECT_EQ(hit.stats, first_.stats);
  EXPECT_EQ(hit.diagnostics, first_.diagnostics);
  EXPECT_EQ(hit.token_accounting, first_.token_accounting);
}

// A folder without a manifest is not an error: the lookup succeeds empty, which tells the caller
// to build.
TEST_F(CacheTest, AbsentManifestMeansBuild) {
  CacheQuery q = query();
  q.package_dir = scratch_.path() / "nowhere";
  auto r = lookup_cached_package(q);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
}

// Files that manifest.outputs does not list are refused, also inside subfolders. The message names
// the path relative to the package folder with a forward slash, as in rag/manifest.json.
TEST_F(CacheTest, UnlistedFilesAreRefused) {
  write_file(dir() / "notes.txt", "x");
  expect_mismatch("unlisted file notes.txt", "all package files listed in manifest.outputs");
  // The first stray file is removed before the second case, so only the nested file can cause the
  // second mismatch.
  std::filesystem::remove(dir() / "notes.txt");
  write_file(dir() / "rag" / "manifest.json", "{}");
  expect_mismatch("unlisted file rag/manifest.json",
                  "all package files listed in manifest.outputs");
}

// Flipping the lowest bit of the first byte of document.md. The message then gives the digest of
// the changed bytes as found and the digest recorded in outputs_sha256 as expected.
TEST_F(CacheTest, ChangedByteNamesBothDigests) {
  std::string md = read_file(dir() / "document.md");
  md[0] = static_cast<char>(md[0] ^ 1);
  write_file(dir() / "document.md", md);
  expect_mismatch("document.md sha256=" + model::sha256_hex_string(md),
                  "document.md sha256=" + first_.manifest.outputs_sha256.at("document.md"));
}

// Two ways to lose prompt.md. If the manifest still lists it, reading it fails as an Io error with
// context "read cached output". If the manifest drops it as well, the verifier still expects that
// key and reports it missing.
TEST_F(CacheTest, MissingExpectedOutput) {
  std::filesystem::remove(dir() / "prompt.md");
  auto io = build();
  ASSERT_FALSE(io.ok());
  // std::get throws if the error holds another alternative, which fails the test with an
  // exception.
  const auto& e = std::get<package_error::Io>(io.error());
  EXPECT_EQ(e.context, "read cached output");
  EXPECT_EQ(e.path, (dir() / "prompt.md").string());

  // Both maps lose the key, so their sizes still match and only the missing prompt.md is reported.
  model::Manifest m = first_.manifest;
  m.outputs.erase("prompt.md");
  m.outputs_sha256.erase("prompt.md");
  rewrite_manifest(m);
  expect_mismatch("outputs[\"prompt.md\"] missing or not self-mapped",
                  "outputs[\"prompt.md\"]=\"prompt.md\"");
}

// Each case edits a copy of the first manifest and names the mismatch it must cause; an empty
// expected means the expected value is the first build's config digest.
TEST_F(CacheTest, ManifestStructureChecks) {
  struct Case {
    std::function<void(model::Manifest&)> edit;
    std::string found;
    std::string expected;
  };
  const Case cases[] = {
      {[](model::Manifest& m) { m.outputs["document.md"] = "other.md"; },
       "outputs[\"document.md\"] missing or not self-mapped",
       "outputs[\"document.md\"]=\"document.md\""},
      {[](model::Manifest& m) { m.outputs["zzz"] = "zzz"; }, "outputs=8 outputs_sha256=7",
       "matching output and digest maps"},
      {[](model::Manifest& m) {
         // A 64-character digest keeps the two maps the same size, so the path check on "../x" is
         // what fires.
         m.outputs["../x"] = "../x";
         m.outputs_sha256["../x"] = std::string(64, '0');
       },
       "unsafe output path \"../x\"", "safe relative output path"},
      {[](model::Manifest& m) {
         // Both maps gain the key, so sizes match. The mismatch reported is the mapping to y.md,
         // not the empty digest.
         m.outputs["x.md"] = "y.md";
         m.outputs_sha256["x.md"] = "";
       },
       "outputs[\"x.md\"]=\"y.md\"", "self-mapped deterministic output path"},
      {[](model::Manifest& m) {
         // Moving the digest from source_map.json to zzz keeps both maps at seven entries. The
         // second case shows the first build lists seven outputs, since one extra key gives
         // outputs=8 outputs_sha256=7.
         m.outputs_sha256.erase("source_map.json");
         m.outputs_sha256["zzz"] = "0";
       },
       "outputs_sha256[\"source_map.json\"] missing",
       "outputs_sha256[\"source_map.json\"]=<sha256>"},
      {[](model::Manifest& m) { m.determinism.config_sha256 = std::string(64, 'f'); },
       std::string(64, 'f'), ""},
  };
  // Every case starts again from the first manifest, so edits never accumulate; the other package
  // files stay as SetUp wrote them.
  for (const Case& c : cases) {
    model::Manifest m = first_.manifest;
    c.edit(m);
    rewrite_manifest(m);
    if (c.expected.empty()) {
      expect_mismatch(c.found, first_.config_sha256);
    } else {
      expect_mismatch(c.found, c.expected);
    }
  }
}

// A changed profile is reported with the variant names, MarkdownCanonical against PromptSharp,
// next to the unchanged document id.
TEST_F(CacheTest, IdentityMismatchNamesVariantNames) {
  model::Manifest m = first_.manifest;
  m.profile = model::Profile::MarkdownCanonical;
  rewrite_manifest(m);
  expect_mismatch("document_id=" + first_.document_id + " profile=MarkdownCanonical",
                  "document_id=" + first_.document_id + " profile=PromptSharp");
}

// A manifest that is not complete JSON gives a Json error whose context is the manifest path, and
// the build leaves the file byte for byte as it found it.
TEST_F(CacheTest, UnreadableManifestIsAnErrorAndStays) {
  const std::string garbage = "{\"schema_version\": ";
  std::filesystem::remove(dir() / "manifest.json");
  write_file(dir() / "manifest.json", garbage);
  auto r = build();
  ASSERT_FALSE(r.ok());
  const auto& e = std::get<package_error::Json>(r.error());
  EXPECT_EQ(e.context, (dir() / "manifest.json").string());
  EXPECT_EQ(read_file(dir() / "manifest.json"), garbage);
}

// document.ir.json no longer parses, but its recorded digest matches its bytes, so the package is
// still a hit. The stats read from that file come out as 0 blocks and 1 page, while facts still
// equal the first build's.
TEST_F(CacheTest, UnparsableDocumentWithFixedDigestPasses) {
  write_file(dir() / "document.ir.json", "not json");
  model::Manifest m = first_.manifest;
  m.outputs_sha256["document.ir.json"] = model::sha256_hex_string("not json");
  rewrite_manifest(m);
  auto r = build();
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  EXPECT_TRUE(r->cached);
  EXPECT_EQ(r->stats.blocks, 0u);
  EXPECT_EQ(r->stats.pages, 1u);
  EXPECT_EQ(r->stats.facts, first_.stats.facts);
}

// Only dense/page_0001.PNG counts as a dense page, so the extension test ignores case. The meta
// file, the bare "png" and ".png" names and a page under another folder do not count. Each extra
// file holds "x" with a matching digest, so all five pass verification.
TEST_F(CacheTest, DensePagesAreCountedFromTheManifest) {
  model::Manifest m = first_.manifest;
  for (std::string key : {"dense/page_0001.PNG", "dense/page_0001.meta.json", "dense/png",
                          "dense/.png", "other/page_0002.png"}) {
    write_file(dir() / key, "x");
    m.outputs[key] = key;
    m.outputs_sha256[key] = model::sha256_hex_string("x");
  }
  rewrite_manifest(m);
  auto r = build();
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  EXPECT_EQ(r->stats.dense_pages, 1u);
  // The report gives that page 1 artifact token.
  EXPECT_EQ(r->token_accounting.artifact_tokens.at("dense/page_0001.PNG"), 1u);
}

// The manifest lists a recoverable record that was never written. Under PromptSharp it is still
// read and checked, so the build fails with an Io error and leaves manifest.json in place.
TEST_F(CacheTest, RecoverableRecordsUnderOtherProfilesAreVerified) {
  model::Manifest m = first_.manifest;
  const std::string key = "recoverable/rec_0a1b2c3d.meta.json";
  m.outputs[key] = key;
  m.outputs_sha256[key] = model::sha256_hex_string("{}\n");
  rewrite_manifest(m);
  auto r = build();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::get<package_error::Io>(r.error()).context, "read cached output");
  EXPECT_TRUE(std::filesystem::exists(dir() / "manifest.json"));
}

TEST_F(CacheTest, LinksAndSpecialFilesAreRefused) {
  // Every case below expects this found prefix followed by the entry's name, with the same rule as
  // expected.
  const std::string linked = "linked or special file ";
  const std::string rule = "only regular files and folders in the package";
  const std::filesystem::path copy = scratch_.path() / "copy.md";

  // A link to a file with the very same bytes still fails: links are never followed.
  std::filesystem::copy_file(dir() / "document.md", copy);
  // The real document.md is moved aside so it can be put back once the link case is done.
  std::filesystem::rename(dir() / "document.md", scratch_.path() / "orig.md");
  std::filesystem::create_symlink(copy, dir() / "document.md");
  expect_mismatch(linked + "document.md", rule);
  std::filesystem::remove(dir() / "document.md");
  std::filesystem::rename(scratch_.path() / "orig.md", dir() / "document.md");
  // With the original file back, the package must be a hit again before the next case starts.
  ASSERT_TRUE(build().ok());

  // An unlisted relative link is reported as a link, not as an unlisted file.
  std::filesystem::create_symlink("document.md", dir() / "extra.md");
  expect_mismatch(linked + "extra.md", rule);
  std::filesystem::remove(dir() / "extra.md");

  // A named pipe in the folder is refused like a link.
  ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0644), 0);
  expect_mismatch(linked + "pipe", rule);
  std::filesystem::remove(dir() / "pipe");

  // A link to a directory is refused without being entered.
  std::filesystem::create_directory_symlink(scratch_.path(), dir() / "sub");
  expect_mismatch(linked + "sub", rule);
  std::filesystem::remove(dir() / "sub");

  // Even manifest.json itself is refused as a link when it points to an identical copy of its own
  // bytes.
  const std::string manifest = read_file(dir() / "manifest.json");
  write_file(scratch_.path() / "m.json", manifest);
  std::filesystem::remove(dir() / "manifest.json");
  std::filesystem::create_symlink(scratch_.path() / "m.json", dir() / "manifest.json");
  expect_mismatch(linked + "manifest.json", rule);
}

TEST_F(CacheTest, EverySingleChangedByteIsRefused) {
  // Every byte of the manifest and a spread of bytes of every other file (whose digest any
  // change alters), flipped in the lowest bit. The 64 hex digits of the manifest's
  // dependency_lock_sha256 are the one exception: that value records the lock file of the
  // build that wrote the package and is deliberately not part of the package's address, so a
  // changed digit there cannot be told from a package built with another lock file. They are
  // still required to be 64 lower-case hex digits.
  const std::string manifest = read_file(dir() / "manifest.json");
  // Byte offset of the lock digest's hex text inside manifest.json; the 64 bytes from there on are
  // the ones skipped below.
  const std::size_t lock_at = manifest.find(first_.manifest.determinism.dependency_lock_sha256);
  ASSERT_NE(lock_at, std::string::npos);
  std::size_t tried = 0;
  // list_tree gives paths relative to the package folder, folders included; folders are skipped
  // because only file bytes are flipped.
  for (const std::string& name : list_tree(dir())) {
    const std::filesystem::path file = dir() / name;
    if (std::filesystem::is_directory(file)) continue;
    const std::string original = read_file(file);
    for (std::size_t i = 0; i < original.size(); ++i) {
      if (name == "manifest.json" && i >= lock_at && i < lock_at + 64) continue;
      // Outside the manifest, only every 61st byte and the last byte are tried. For a 200-byte
      // file that is bytes 0, 61, 122, 183 and 199.
      if (name != "manifest.json" && i % 61 != 0 && i + 1 != original.size()) continue;
      std::string changed = original;
      changed[i] = static_cast<char>(changed[i] ^ 1);
      write_file(file, changed);
      // Each single changed byte must make the lookup fail with an error, neither a hit nor an
      // empty miss.
      auto r = lookup_cached_package(query());
      EXPECT_FALSE(r.ok()) << name << " byte " << i;
      ++tried;
    }
    // The file is restored before the next one, so each trial holds exactly one changed byte.
    write_file(file, original);
  }
  // More than 500 trials ensures the loop really covered the package. The final intact lookup
  // shows every file was restored.
  EXPECT_GT(tried, 500u);
  auto intact = lookup_cached_package(query());
  ASSERT_TRUE(intact.ok());
  EXPECT_TRUE(intact->has_value());
}

// An upper-case G is not a lower-case hex digit, so the lock digest is refused even though it
// takes no part in the package's address.
TEST_F(CacheTest, LockDigestMustBeHex) {
  model::Manifest m = first_.manifest;
  m.determinism.dependency_lock_sha256[0] = 'G';
  rewrite_manifest(m);
  expect_mismatch("dependency_lock_sha256=" + m.determinism.dependency_lock_sha256,
                  "dependency_lock_sha256=<sha256>");
}

// Valid JSON is not enough: one extra line feed already makes the manifest differ from what the
// writer produces.
TEST_F(CacheTest, ManifestMustKeepItsWrittenForm) {
  const std::string bytes = read_file(dir() / "manifest.json");
  std::filesystem::remove(dir() / "manifest.json");
  write_file(dir() / "manifest.json", bytes + "\n");  // still valid JSON, one line feed more
  expect_mismatch("manifest.json differs from its written form",
                  "manifest.json as the package writer writes it");

  // A manifest input record that disagrees with the query is reported with filename, MIME type and
  // digest on both sides.
  model::Manifest m = first_.manifest;
  m.input.filename = "input.pdf";
  rewrite_manifest(m);
  expect_mismatch("input filename=input.pdf mime_type=text/markdown sha256=" + m.input.sha256,
                  "input filename=input.md mime_type=text/markdown sha256=" + m.input.sha256);
}

}  // namespace
}  // namespace quarvel::package
