/*
 * Tests `rehydrate_record` on a package that the fixture writes in `SetUp`: a `document.ir.json`
 * with two blocks, a metadata file at `recoverable/<id>.meta.json`, and the exact text file the
 * metadata points to. Each test changes `record_` and persists it with `write_record`, or deletes
 * or replaces files, then checks the served result or the exact error. Covered cases are policy,
 * missing files, unsafe ids and locations, symbolic links, hash integrity, UTF-8 decoding and
 * malformed JSON.
 */
#include <gtest/gtest.h>

#include "model/ids.h"
#include "model/record_write.h"
#include "package/package.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Its SHA-256 is stored in the record, so any change to the text file on disk fails the integrity
// check.
constexpr std::string_view kText = "Exact text\n\nof two blocks";

// A package holding one recoverable record over blocks blk_000001 and blk_000009.
class RehydrateTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  std::filesystem::path dir_;
  std::string id_;
  // Tests change this and call `write_record` to put the change on disk.
  model::RecoverableBlock record_;

  void SetUp() override {
    dir_ = scratch_.path() / "pkg";
    model::Document doc;
    doc.document_id = "md_0123456789abcdef";
    model::Block a;
    a.id = "blk_000001";
    a.source.page = 0;
    // These tokens must reappear in the span served for `blk_000001`.
    a.source.tokens = {"1:1-1:10"};
    model::Block b;
    b.id = "blk_000002";
    b.source.page = 4;
    doc.blocks = {a, b};
    write_file(dir_ / "document.ir.json", model::document_to_pretty_json(doc) + "\n");

    // `blk_000009` names no block in the document. Spans come back in this order with it skipped:
    // page 4 for `blk_000002`, then the tokens of `blk_000001`.
    record_.source_block_ids = {"blk_000002", "blk_000009", "blk_000001"};
    record_.kind = model::RecoverableKind::DenseVisualPage;
    record_.original_text_sha256 = model::sha256_hex_string(kText);
    // The id is derived from kind, source ids and hash. `id_` keeps this value even when later
    // tests change those fields, so the file name stays fixed.
    record_.id = model::make_recoverable_id(record_.kind, record_.source_block_ids,
                                            record_.original_text_sha256);
    record_.asset_id = "dense_0001_" + record_.original_text_sha256.substr(0, 8);
    record_.rehydrate_policy = model::RehydratePolicy::Allowed;
    // The location is relative to the package directory, as the unsafe-location test requires.
    record_.exact_text_location = "recoverable/" + record_.id + ".txt";
    id_ = record_.id;
    write_record();
    write_file(dir_ / record_.exact_text_location, std::string(kText));
  }

  // Always writes under the id captured in `SetUp`, so changes to `record_.id` would not rename
  // the file.
  void write_record() {
    write_file(dir_ / "recoverable" / (id_ + ".meta.json"),
               model::recoverable_block_to_pretty_json(record_) + "\n");
  }

  // Returns an empty string on unexpected success; `EXPECT_FALSE` has already recorded that
  // failure.
  std::string run_error(std::string_view id) {
    auto r = rehydrate_record(dir_, id);
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : to_display(r.error());
  }
};

TEST_F(RehydrateTest, ServesTheExactTextWithItsSpans) {
  auto r = rehydrate_record(dir_, id_);
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  EXPECT_EQ(r->rec_id, id_);
  EXPECT_EQ(r->text, kText);
  EXPECT_EQ(r->original_text_sha256, model::sha256_hex_string(kText));
  EXPECT_EQ(r->source_block_ids, record_.source_block_ids);
  // Two spans, not three, because unknown source ids are skipped.
  ASSERT_EQ(r->source_spans.size(), 2u);  // blk_000009 names no block
  EXPECT_EQ(r->source_spans[0].page, 4u);
  EXPECT_EQ(r->source_spans[1].tokens, std::vector<std::string>{"1:1-1:10"});
  EXPECT_EQ(r->rehydrate_policy, model::RehydratePolicy::Allowed);
  // The `rehydrate` wrapper succeeds on the same package.
  EXPECT_TRUE(rehydrate(dir_, id_).ok());
}

// Restricted records are still served with their policy; only Disabled is an error.
TEST_F(RehydrateTest, RestrictedIsServedDisabledIsNot) {
  record_.rehydrate_policy = model::RehydratePolicy::Restricted;
  write_record();
  auto r = rehydrate_record(dir_, id_);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->rehydrate_policy, model::RehydratePolicy::Restricted);
  record_.rehydrate_policy = model::RehydratePolicy::Disabled;
  write_record();
  EXPECT_EQ(run_error(id_), "rehydrate policy disabled for " + id_);
}

TEST_F(RehydrateTest, UnknownIdIsNotFound) {
  auto r = rehydrate_record(dir_, "rec_ffffffff");
  ASSERT_FALSE(r.ok());
  // The error holds the requested id and the `recoverable` directory that was searched.
  EXPECT_EQ(r.error(), RehydrateError(rehydrate_error::NotFound{"rec_ffffffff",
                                                                (dir_ / "recoverable").string()}));
  EXPECT_EQ(to_display(r.error()),
            "recoverable rec_ffffffff not found in " + (dir_ / "recoverable").string());
}

TEST_F(RehydrateTest, UnsafeIdsAreRefusedBeforeAnyRead) {
  struct Case {
    std::string id;
    std::string key;
  };
  // The error holds the raw id and the key built as `recoverable/<id>.meta.json`. The NUL case
  // passes explicit lengths, 5 and 12 + 3 + 1 + 1 + 10 = 27, so the embedded zero byte is kept.
  const Case cases[] = {
      {"../x", "recoverable/../x.meta.json"},
      {"a/../../b", "recoverable/a/../../b.meta.json"},
      {std::string("rec\0x", 5), std::string("recoverable/rec\0x.meta.json", 27)},
      {"rec\nx", "recoverable/rec\nx.meta.json"},
      {"rec\x7f", "recoverable/rec\x7f.meta.json"},
  };
  for (const Case& c : cases) {
    auto r = rehydrate_record(dir_, c.id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), RehydrateError(rehydrate_error::UnsafePath{c.id, c.key}));
  }
}

TEST_F(RehydrateTest, MetadataMustNameTheRequestedId) {
  // The copy still names the fixture's id inside, so asking for `rec_00000000` finds metadata for
  // a different record.
  std::filesystem::copy_file(dir_ / "recoverable" / (id_ + ".meta.json"),
                             dir_ / "recoverable" / "rec_00000000.meta.json");
  EXPECT_EQ(run_error("rec_00000000"),
            "recoverable metadata for rec_00000000 had mismatched id " + id_);
}

TEST_F(RehydrateTest, UnsafeTextLocations) {
  // Absolute, escaping, containing a tab, and empty locations are all refused, and the message
  // repeats the location as written.
  for (std::string location :
       {std::string("/etc/passwd"), std::string("../outside.txt"), std::string("a/../../b.txt"),
        std::string("recoverable/x\ty.txt"), std::string("")}) {
    record_.exact_text_location = location;
    write_record();
    EXPECT_EQ(run_error(id_), "recoverable path for " + id_ + " is unsafe: " + location);
  }
}

TEST_F(RehydrateTest, IntegrityAndDecoding) {
  std::string changed(kText);
  // Changing one byte changes the hash. The message gives the hash found on disk first, then the
  // expected one.
  changed[0] = 'e';
  write_file(dir_ / record_.exact_text_location, changed);
  EXPECT_EQ(run_error(id_), "integrity mismatch for " + id_ + ": found " +
                                model::sha256_hex_string(changed) + ", expected " +
                                record_.original_text_sha256);

  const std::string bad = "ok\xff";
  write_file(dir_ / record_.exact_text_location, bad);
  // The hash is updated to match the invalid bytes, so integrity passes and only UTF-8 decoding
  // fails. The bad byte sits at index 2, after "o" and "k".
  record_.original_text_sha256 = model::sha256_hex_string(bad);
  write_record();
  auto r = rehydrate_record(dir_, id_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), RehydrateError(rehydrate_error::Io{
                           "decode recoverable text", (dir_ / record_.exact_text_location).string(),
                           "invalid utf-8 sequence of 1 bytes from index 2"}));
}

TEST_F(RehydrateTest, MissingFilesAreNotFound) {
  // A missing text file is reported like an unknown id, as not found in `recoverable`.
  std::filesystem::remove(dir_ / record_.exact_text_location);
  EXPECT_EQ(run_error(id_),
            "recoverable " + id_ + " not found in " + (dir_ / "recoverable").string());
  write_file(dir_ / record_.exact_text_location, std::string(kText));
  std::filesystem::remove(dir_ / "document.ir.json");
  auto r = rehydrate_record(dir_, id_);
  ASSERT_FALSE(r.ok());
  // A missing document is `NotFound` named "document.ir" in the package directory.
  EXPECT_EQ(r.error(), RehydrateError(rehydrate_error::NotFound{"document.ir", dir_.string()}));
}

TEST_F(RehydrateTest, BrokenJsonNamesTheFile) {
  // Valid JSON with a number where the id should be still counts as a JSON error, and its context
  // is the metadata file's path.
  write_file(dir_ / "recoverable" / (id_ + ".meta.json"), "{\"id\": 1}");
  auto r = rehydrate_record(dir_, id_);
  ASSERT_FALSE(r.ok());
  const auto& e = std::get<rehydrate_error::Json>(r.error());
  EXPECT_EQ(e.context, (dir_ / "recoverable" / (id_ + ".meta.json")).string());
  // The metadata is restored so that the read reaches the document, whose context is then
  // `document.ir.json`.
  write_record();
  write_file(dir_ / "document.ir.json", "[]");
  auto d = rehydrate_record(dir_, id_);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(std::get<rehydrate_error::Json>(d.error()).context,
            (dir_ / "document.ir.json").string());
}

// Unknown source ids are not an error: the text is served with no spans.
TEST_F(RehydrateTest, SourceIdsWithoutBlocksGiveNoSpans) {
  record_.source_block_ids = {"nope"};
  write_record();
  auto r = rehydrate_record(dir_, id_);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->source_spans.empty());
  EXPECT_EQ(r->text, kText);
}

// Three link cases, each refused as unsafe with the relative key: a linked text file, a linked
// directory on the text's path, and linked metadata.
TEST_F(RehydrateTest, LinksInsideThePackageAreNeverFollowed) {
  // A planted package pointing at a file outside it must not serve that file.
  const auto outside = scratch_.path() / "secret.txt";
  write_file(outside, std::string(kText));
  std::filesystem::remove(dir_ / record_.exact_text_location);
  std::filesystem::create_symlink(outside, dir_ / record_.exact_text_location);
  EXPECT_EQ(run_error(id_),
            "recoverable path for " + id_ + " is unsafe: " + record_.exact_text_location);

  // A linked folder on the way is refused as well.
  std::filesystem::remove(dir_ / record_.exact_text_location);
  write_file(scratch_.path() / "elsewhere" / (id_ + ".txt"), std::string(kText));
  record_.exact_text_location = "texts/" + id_ + ".txt";
  write_record();
  std::filesystem::create_directory_symlink(scratch_.path() / "elsewhere", dir_ / "texts");
  EXPECT_EQ(run_error(id_),
            "recoverable path for " + id_ + " is unsafe: " + record_.exact_text_location);

  // And so is linked metadata.
  const auto meta = dir_ / "recoverable" / (id_ + ".meta.json");
  // The metadata file is moved out of the package and linked back, so its contents are unchanged
  // and only the link is refused.
  std::filesystem::rename(meta, scratch_.path() / "meta.json");
  std::filesystem::create_symlink(scratch_.path() / "meta.json", meta);
  EXPECT_EQ(run_error(id_),
            "recoverable path for " + id_ + " is unsafe: recoverable/" + id_ + ".meta.json");
}

}  // namespace
}  // namespace quarvel::package
