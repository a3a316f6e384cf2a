#include "package/build.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "model/ids.h"
#include "model/record_read.h"
#include "package/package_write.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using testing::list_tree;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// Keeps each event as its formatted line so a test can compare whole sequences; the sink captures
// this, so the Recorder must outlive every build given its sink.
struct Recorder {
  std::vector<std::string> lines;
  ProgressSink sink() {
    return [this](ProgressEvent e) { lines.push_back(format_progress_line(e)); };
  }
};

class BuildTest : public ::testing::Test {
 protected:
  // Built with std::nullopt so the document time stamp does not follow the caller's environment;
  // tests that need a value open their own ScopedEnv.
  ScopedEnv epoch_{"SOURCE_DATE_EPOCH", std::nullopt};
  ScratchDir scratch_;

  // Inputs go under in/, apart from out(), so listings of the output tree never include them.
  std::filesystem::path input(const std::string& name, const std::string& bytes) {
    const auto p = scratch_.path() / "in" / name;
    write_file(p, bytes);
    return p;
  }
  std::filesystem::path out() const { return scratch_.path() / "out"; }

  // Every request in one test shares out(), so a second build sees the first one's package; the
  // cache-hit tests rely on this.
  PackageRequest request(const std::filesystem::path& in, model::Profile profile,
                         PackageOptions options = {}) {
    return PackageRequest{InputPath{in}, out(), profile, std::move(options)};
  }
};

// Shared sample with a heading, a link repeated three times, a contact, a date, a long hex
// reference and a list; tests hash it, so editing it moves its document folder.
constexpr const char* kSample =
    "# Title\n\nSee https://example.com/a and https://example.com/a and "
    "https://example.com/a.\n\nContact ops@example.com by 2024-01-31, ref "
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.\n\n- one\n- two\n";

TEST_F(BuildTest, EmptyInputGetsItsContentAddress) {
  Recorder rec;
  auto r =
      build_package(request(input("empty.md", ""), model::Profile::MarkdownCanonical), rec.sink());
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  // The folder name is cfg_ plus the first 16 hex digits of config_sha256, under a document folder
  // named md_ plus 16 hex digits.
  const auto dir = out() / ".quarvel" / "md_e3b0c44298fc1c14" / "cfg_c5a0ee95e4a881f7";
  EXPECT_EQ(r->package_dir, dir);
  EXPECT_FALSE(r->cached);
  EXPECT_EQ(r->document_id, "md_e3b0c44298fc1c14");
  EXPECT_EQ(r->config_sha256, "c5a0ee95e4a881f7e69e938d8148ce49758874ce6c2710a5f3ef8c68655132fc");
  EXPECT_EQ(r->stats, (PackageStats{1, 0, 0, 0}));
  EXPECT_EQ(r->token_accounting.source_tokens, 0u);
  // With no source tokens the savings come out as 0 instead of failing.
  EXPECT_EQ(r->token_accounting.savings_bps, 0);
  // The root holds the document folder only: no temporary directory is left.
  EXPECT_EQ(
      list_tree(out() / ".quarvel"),
      (std::vector<std::string>{"md_e3b0c44298fc1c14", "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7",
                                "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7/diagnostics.json",
                                "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7/document.ir.json",
                                "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7/document.md",
                                "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7/factsheet.json",
                                "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7/manifest.json",
                                "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7/recoverable.json",
                                "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7/source_map.json"}));
}

TEST_F(BuildTest, ManifestDescribesEveryOtherFile) {
  auto r = build_package(request(input("a.md", kSample), model::Profile::PromptSharp), {});
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  const std::string bytes = read_file(r->package_dir / "manifest.json");
  auto manifest = model::read_manifest_json(bytes);
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(*manifest, r->manifest);
  // Reserializing the parsed manifest must give the file's exact bytes, so the written form is the
  // one serialize_manifest_file produces.
  EXPECT_EQ(bytes, serialize_manifest_file(*manifest));
  std::vector<std::string> keys;
  for (const auto& [key, value] : manifest->outputs) {
    EXPECT_EQ(key, value);
    keys.push_back(key);
    EXPECT_EQ(manifest->outputs_sha256.at(key),
              model::sha256_hex_string(read_file(r->package_dir / key)));
  }
  std::vector<std::string> on_disk = list_tree(r->package_dir);
  // The manifest cannot list its own digest, so it is the one file left out of outputs.
  std::erase(on_disk, "manifest.json");
  EXPECT_EQ(keys, on_disk);
  EXPECT_EQ(manifest->input,
            (model::ManifestInput{"input.md", "text/markdown", model::sha256_hex_string(kSample)}));
  EXPECT_EQ(manifest->determinism.engine_version, "0.1.0");
  EXPECT_EQ(manifest->determinism.config_sha256, r->config_sha256);
  EXPECT_EQ(manifest->determinism.dependency_lock_sha256,
            model::sha256_hex_string(read_file(default_dependency_lock_path())));
  // Markdown input never reaches PDF processing, so no pdfium digest is recorded.
  EXPECT_FALSE(manifest->determinism.pdfium_sha256.has_value());
  // The document carries the build's id and time stamp, not the parser's.
  auto doc = model::read_document_json(read_file(r->package_dir / "document.ir.json"));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->document_id, r->document_id);
  // With SOURCE_DATE_EPOCH at std::nullopt the time stamp is the epoch start, not the wall clock,
  // which keeps repeated builds byte-identical.
  EXPECT_EQ(doc->conversion.created_at, "1970-01-01T00:00:00Z");
  EXPECT_EQ(r->stats.blocks, doc->blocks.size());
  EXPECT_EQ(r->stats.facts, doc->factsheet.size());
  // Accounting is recomputed from the source length and the files as read back from disk, so the
  // report must match what was actually written.
  EXPECT_EQ(r->token_accounting, compute_token_accounting(std::string(kSample).size(), [&] {
              PackageOutputs o;
              for (const auto& k : keys) o[k] = read_file(r->package_dir / k);
              return o;
            }()));
}

TEST_F(BuildTest, ProgressOfFreshBuildAndCacheHit) {
  // The raw HTML block is left out with a diagnostic, which becomes one progress line.
  const auto in = input("a.md", std::string(kSample) + "\n<div>raw</div>\n");
  Recorder first;
  auto a = build_package(request(in, model::Profile::MarkdownCanonical), first.sink());
  ASSERT_TRUE(a.ok()) << to_display(a.error());
  ASSERT_FALSE(a->diagnostics.empty());
  // Diagnostics arrive between the parse stage's start and done events, one line each, in the
  // report's order.
  std::vector<std::string> expected = {"progress=StageStarted { stage: ReadInput }\n",
                                       "progress=StageDone { stage: ReadInput }\n",
                                       "progress=StageStarted { stage: ParseMarkdown }\n"};
  for (const model::Diagnostic& d : a->diagnostics) {
    expected.push_back(format_progress_line(progress::Diagnostic{d}));
  }
  for (const char* line :
       {"progress=StageDone { stage: ParseMarkdown }\n",
        "progress=StageStarted { stage: RenderMarkdown }\n",
        "progress=StageDone { stage: RenderMarkdown }\n",
        "progress=StageStarted { stage: Package }\n", "progress=StageDone { stage: Package }\n"}) {
    expected.emplace_back(line);
  }
  EXPECT_EQ(first.lines, expected);

  // Snapshot of the whole output tree, compared after the second build to show that a cache hit
  // writes nothing.
  const auto before = list_tree(out());
  Recorder second;
  auto b = build_package(request(in, model::Profile::MarkdownCanonical), second.sink());
  ASSERT_TRUE(b.ok()) << to_display(b.error());
  EXPECT_TRUE(b->cached);
  // A cache hit stops after reading the input: no parse, render or package events, yet every
  // report field equals the fresh build's.
  EXPECT_EQ(second.lines, (std::vector<std::string>{"progress=StageStarted { stage: ReadInput }\n",
                                                    "progress=StageDone { stage: ReadInput }\n"}));
  EXPECT_EQ(b->manifest, a->manifest);
  EXPECT_EQ(b->diagnostics, a->diagnostics);
  EXPECT_EQ(b->stats, a->stats);
  EXPECT_EQ(b->token_accounting, a->token_accounting);
  EXPECT_EQ(b->package_dir, a->package_dir);
  EXPECT_EQ(b->config_sha256, a->config_sha256);
  EXPECT_EQ(list_tree(out()), before);
}

// The input path does not exist, so a check that ran after reading the input would give the Io
// read error instead; each case must also emit no event and create no output folder.
TEST_F(BuildTest, GateRefusalsComeBeforeAnyEvent) {
  const auto missing = scratch_.path() / "does-not-exist.md";
  struct Case {
    model::Profile profile;
    std::optional<std::string> model;
    std::string message;
  };
  // The first and third cases share a profile but differ in message, so an unknown model id is
  // reported ahead of an unimplemented profile; the fourth shows a model id is looked up even for
  // a profile that does not need one.
  const Case cases[] = {
      {model::Profile::VisionIngest, std::nullopt,
       "profile VisionIngest is not implemented in Wave 2; nearest_safe_profile=prompt_sharp"},
      {model::Profile::PromptLight, std::nullopt, "model profile is required for PromptLight"},
      {model::Profile::VisionIngest, "nope", "unknown model profile nope"},
      {model::Profile::MarkdownCanonical, "nope", "unknown model profile nope"},
      {model::Profile::PromptLight, "text-only-default",
       "model profile text-only-default is not verified for dense reading: model does not "
       "support vision"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    PackageOptions options;
    options.model_profile_id = c.model;
    auto r = build_package(request(missing, c.profile, options), rec.sink());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_display(r.error()), c.message);
    EXPECT_TRUE(rec.lines.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(out()));
}

TEST_F(BuildTest, KnownModelIdOnlyMovesTheTextPackage) {
  const auto in = input("a.md", kSample);
  auto plain = build_package(request(in, model::Profile::PromptSharp), {});
  PackageOptions options;
  options.model_profile_id = "text-only-default";
  auto with_model = build_package(request(in, model::Profile::PromptSharp, options), {});
  ASSERT_TRUE(plain.ok() && with_model.ok());
  // The model id enters the config digest, giving a separate cfg folder under the same document
  // folder while every output file keeps its digest.
  EXPECT_NE(plain->package_dir, with_model->package_dir);
  EXPECT_EQ(plain->package_dir.parent_path(), with_model->package_dir.parent_path());
  for (const auto& [key, digest] : plain->manifest.outputs_sha256) {
    EXPECT_EQ(with_model->manifest.outputs_sha256.at(key), digest) << key;
  }
}

TEST_F(BuildTest, PromptLightWithVerifiedModelKeepsTextOutputs) {
  PackageOptions options;
  options.model_profile_id = "verified-vision-example";
  auto r = build_package(request(input("a.md", kSample), model::Profile::PromptLight, options), {});
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  // Markdown input has no pages, so even with a vision-verified model no page is rendered densely
  // and no block is routed to DenseVisual.
  EXPECT_EQ(r->stats.dense_pages, 0u);
  EXPECT_EQ(r->manifest.outputs.size(), 6u);
  auto doc = model::read_document_json(read_file(r->package_dir / "document.ir.json"));
  ASSERT_TRUE(doc.ok());
  for (const model::Block& b : doc->blocks) {
    EXPECT_NE(b.routing.recommended_channel, model::Channel::DenseVisual) << b.id;
  }
}

TEST_F(BuildTest, InputReadFailures) {
  const auto missing = scratch_.path() / "missing.md";
  auto r = build_package(request(missing, model::Profile::MarkdownCanonical), {});
  ASSERT_FALSE(r.ok());
  const auto& io = std::get<package_error::Io>(r.error());
  // A read failure carries the stage context and the path as given.
  EXPECT_EQ(io.context, "read input");
  EXPECT_EQ(io.path, missing.string());

  // A sparse file just over 1 GiB is refused without being read.
  const auto big = scratch_.path() / "big.md";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Size 2^30 + 1 = 1073741825 bytes, one byte over 1 GiB; ftruncate extends the file without
    // writing data, so the test uses almost no disk.
    ASSERT_EQ(::ftruncate(fd, (off_t{1} << 30) + 1), 0);
    ::close(fd);
  }
  Recorder rec;
  auto b = build_package(request(big, model::Profile::MarkdownCanonical), rec.sink());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(to_display(b.error()),
            "read input failed for " + big.string() + ": input is larger than 1 GiB");
  // Only the ReadInput start event is sent: the size check fails before its done event.
  EXPECT_EQ(rec.lines.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(out()));
}

TEST_F(BuildTest, PathsHoldingNulAreRefusedNotCutShort) {
  // The system would act on the bytes before the NUL, a different path altogether.
  const auto good = input("a.md", kSample);
  std::string cut_input = good.string();
  // The (pointer, length) constructor keeps the embedded NUL; appending a plain literal would stop
  // at it and leave an ordinary valid path.
  cut_input += std::string("\0.txt", 5);
  auto r = build_package(request(cut_input, model::Profile::MarkdownCanonical), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::get<package_error::Io>(r.error()).context, "read input");

  // victim is an existing folder whose path equals the output path's bytes before the NUL; the
  // build must fail without writing there or removing its file.
  const auto victim = scratch_.path() / "victim";
  write_file(victim / "keep.txt", "user data");
  std::string cut_out = victim.string();
  cut_out += std::string("\0/elsewhere", 11);
  PackageRequest req{InputPath{good}, cut_out, model::Profile::MarkdownCanonical, {}};
  auto w = build_package(req, {});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(read_file(victim / "keep.txt"), "user data");
  EXPECT_FALSE(std::filesystem::exists(victim / ".quarvel"));
}

TEST_F(BuildTest, InvalidUtf8IsRefusedWithTheOffset) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Each message gives the start index and, when the input continues, the length of the bad
  // sequence: cut short at the very end it is incomplete, but the same bytes followed by y are an
  // invalid sequence of 2 bytes.
  const Case cases[] = {
      {"ab\xff"
       "cd",
       "invalid utf-8 sequence of 1 bytes from index 2"},
      {"x\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"x\xe2\x82y", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    auto r =
        build_package(request(input("bad.md", c.bytes), model::Profile::MarkdownCanonical), {});
    ASSERT_FALSE(r.ok());
    // The error names input.md, not the scratch file name, which is the same name the manifest
    // records for markdown input.
    EXPECT_EQ(r.error(), PackageError(package_error::Io{"decode utf-8 markdown input", "input.md",
                                                        c.message}));
  }
  EXPECT_FALSE(std::filesystem::exists(out() / ".quarvel"));
}

TEST_F(BuildTest, PdfInputIsRecognisedAndRefusedForNow) {
  Recorder rec;
  auto by_name = build_package(
      request(input("report.PDF", "plain text"), model::Profile::MarkdownCanonical), rec.sink());
  ASSERT_FALSE(by_name.ok());
  // A .PDF name alone picks PDF processing whatever the bytes, and the failure comes from that
  // processing, not from the gate.
  EXPECT_EQ(to_display(by_name.error()), "PDF processing failed: input is not a PDF");
  EXPECT_EQ(rec.lines.size(), 3u);  // read input, then the parse stage starts

  // Content alone also routes a .md file to PDF processing, given a profile and a verified model
  // that the gate accepts.
  auto by_magic = build_package(
      request(input("notes.md", "%PDF-1.7\n"), model::Profile::PromptLight,
              PackageOptions{std::nullopt, "verified-vision-example", std::nullopt, std::nullopt}),
      {});
  ASSERT_FALSE(by_magic.ok());
  EXPECT_TRUE(std::holds_alternative<package_error::PdfFailed>(by_magic.error()));

  // AuditPackage is refused at the gate before PDF detection, so its message is the profile one.
  auto audit = build_package(request(input("x.pdf", "%PDF-1.4"), model::Profile::AuditPackage), {});
  ASSERT_FALSE(audit.ok());
  EXPECT_EQ(to_display(audit.error()),
            "profile AuditPackage is not implemented in Wave 2; nearest_safe_profile=prompt_sharp");
  EXPECT_FALSE(std::filesystem::exists(out() / ".quarvel"));

  EXPECT_TRUE(has_pdf_extension("pdf"));
  EXPECT_TRUE(has_pdf_extension("PdF"));
  EXPECT_FALSE(has_pdf_extension("pdfx"));
  EXPECT_FALSE(has_pdf_extension(""));
}

TEST_F(BuildTest, SuppliedBytesAreMarkdownByName) {
  // Bytes supplied without a path are named input.md and typed as markdown, yet is_pdf_input still
  // inspects their content.
  auto r = read_input(InputBytes{"%PDF-1.4"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->filename, "input.md");
  EXPECT_EQ(r->mime_type, "text/markdown");
  EXPECT_TRUE(is_pdf_input(*r));
  auto hidden = read_input(InputPath{input(".pdf", "text")});
  ASSERT_TRUE(hidden.ok());
  EXPECT_EQ(hidden->filename, "input.md");  // a name that only begins with a dot has no extension
}

TEST_F(BuildTest, BudgetEqualPassesOneLessFails) {
  const auto in = input("a.md", kSample);
  std::uint64_t total = 0;
  {
    // The probe writes into another scratch root so its package is not already in out() when the
    // budgeted builds run.
    ScratchDir other;
    auto probe = build_package(
        PackageRequest{InputPath{in}, other.path(), model::Profile::RagPackage, {}}, {});
    ASSERT_TRUE(probe.ok());
    total = probe->token_accounting.total_artifact_tokens;
  }
  PackageOptions tight;
  tight.budget = total - 1;
  auto fail = build_package(request(in, model::Profile::RagPackage, tight), {});
  ASSERT_FALSE(fail.ok());
  // BudgetTooSmall carries the budget given and the tokens needed; the failed build leaves no
  // .quarvel folder, and a budget exactly equal to the total passes.
  EXPECT_EQ(fail.error(), PackageError(package_error::BudgetTooSmall{total - 1, total}));
  EXPECT_FALSE(std::filesystem::exists(out() / ".quarvel"));

  PackageOptions exact;
  exact.budget = total;
  auto pass = build_package(request(in, model::Profile::RagPackage, exact), {});
  ASSERT_TRUE(pass.ok()) << to_display(pass.error());
  EXPECT_EQ(pass->token_accounting.total_artifact_tokens, total);
}

TEST_F(BuildTest, EveryConfigInputAddressesItsOwnFolder) {
  const auto in = input("a.md", kSample);
  std::set<std::filesystem::path> dirs;
  std::set<std::string> chunk_bytes;
  // Each build must be fresh rather than cached, so no two option sets may share a config digest.
  auto build = [&](PackageOptions options) {
    auto r = build_package(request(in, model::Profile::RagPackage, std::move(options)), {});
    ASSERT_TRUE(r.ok()) << to_display(r.error());
    EXPECT_FALSE(r->cached);
    dirs.insert(r->package_dir);
    chunk_bytes.insert(read_file(r->package_dir / "rag/chunks.json"));
  };
  build({});
  build({"summarise", std::nullopt, std::nullopt, std::nullopt});
  for (auto preset :
       {model::ChunkPreset::Small, model::ChunkPreset::Standard, model::ChunkPreset::Large}) {
    build({std::nullopt, std::nullopt, preset, std::nullopt});
  }
  build({std::nullopt, std::nullopt, std::nullopt, 1000000});
  {
    // A set time stamp is a config input too, so this build gets its own folder.
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    build({});
  }
  // Seven builds: default, the first option, three presets, a budget and a set time stamp, each in
  // its own folder.
  EXPECT_EQ(dirs.size(), 7u);
  EXPECT_EQ(chunk_bytes.size(), 1u);  // the preset enters only the digest
  // One document folder holds them all.
  for (const auto& d : dirs) EXPECT_EQ(d.parent_path(), dirs.begin()->parent_path());
}

TEST_F(BuildTest, TimeStampComesFromTheEnvironment) {
  // The value set here must appear in created_at as its UTC date and time, in place of the epoch
  // start seen when the variable is std::nullopt.
  ScopedEnv epoch("SOURCE_DATE_EPOCH", "951782400");
  auto r = build_package(request(input("a.md", "x\n"), model::Profile::MarkdownCanonical), {});
  ASSERT_TRUE(r.ok());
  auto doc = model::read_document_json(read_file(r->package_dir / "document.ir.json"));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->conversion.created_at, "2000-02-29T00:00:00Z");
}

TEST_F(BuildTest, SameInputGivesByteIdenticalPackages) {
  const auto in = input("a.md", kSample);
  ScratchDir a;
  ScratchDir b;
  // Two separate roots, so the second build cannot be a cache hit of the first; every file must
  // still match byte for byte.
  auto ra =
      build_package(PackageRequest{InputPath{in}, a.path(), model::Profile::AuditPackage, {}}, {});
  auto rb =
      build_package(PackageRequest{InputPath{in}, b.path(), model::Profile::AuditPackage, {}}, {});
  ASSERT_TRUE(ra.ok() && rb.ok());
  const auto files = list_tree(ra->package_dir);
  EXPECT_EQ(files, list_tree(rb->package_dir));
  for (const auto& f : files) {
    EXPECT_EQ(read_file(ra->package_dir / f), read_file(rb->package_dir / f)) << f;
  }
}

TEST_F(BuildTest, MissingLockFileFailsBeforeAnythingIsWritten) {
  BuildSettings settings{scratch_.path() / "gone.lock"};
  auto r = build_package_with_settings(
      request(input("a.md", kSample), model::Profile::MarkdownCanonical), {}, settings);
  ASSERT_FALSE(r.ok());
  const auto& io = std::get<package_error::Io>(r.error());
  // The context names the lock file by base name and the path field holds it in full; out() is
  // never created because the lock is read before any write.
  EXPECT_EQ(io.context, "read gone.lock");
  EXPECT_EQ(io.path, settings.dependency_lock.string());
  EXPECT_FALSE(std::filesystem::exists(out()));
}

TEST_F(BuildTest, ExistingFolderWithoutManifestIsRefused) {
  // The folder that the empty input would use is created ahead of time with nothing in it.
  const auto dir = out() / ".quarvel" / "md_e3b0c44298fc1c14" / "cfg_c5a0ee95e4a881f7";
  std::filesystem::create_directories(dir);
  auto r = build_package(request(input("e.md", ""), model::Profile::MarkdownCanonical), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_display(r.error()),
            "existing package at " + dir.string() +
                " has config_sha256 existing package without matching cache hit, expected "
                "c5a0ee95e4a881f7e69e938d8148ce49758874ce6c2710a5f3ef8c68655132fc");
  // The build neither reuses nor replaces the empty folder, and leaves no temporary folder beside
  // it.
  EXPECT_EQ(list_tree(out() / ".quarvel"),
            (std::vector<std::string>{"md_e3b0c44298fc1c14",
                                      "md_e3b0c44298fc1c14/cfg_c5a0ee95e4a881f7"}));
}

TEST_F(BuildTest, OnlyTemporaryFoldersOlderThanAnHourAreCleanedUp) {
  const auto root = out() / ".quarvel";
  const std::string pid = std::to_string(::getpid());
  // Only the two-hour-old .tmp. folders should go, whatever their document id; fresh ones stay
  // whatever their name, and md_ffffffffffffffff stays despite its age because it is not a
  // temporary folder.
  struct Entry {
    std::string name;
    std::chrono::hours age;
    bool stays;
  };
  // A folder with this process's id and the counter's next value may well be another live
  // writer's (pid namespaces repeat ids): age alone decides.
  const Entry entries[] = {
      {".md_e3b0c44298fc1c14.tmp." + pid + "." + std::to_string(next_temp_counter() + 1),
       std::chrono::hours(0), true},
      {".md_e3b0c44298fc1c14.tmp." + pid + ".0123456789abcdef0123456789abcdef",
       std::chrono::hours(0), true},
      {".md_e3b0c44298fc1c14.tmp.1.0", std::chrono::hours(2), false},
      {".md_ffffffffffffffff.tmp.7.1", std::chrono::hours(2), false},
      {"md_ffffffffffffffff", std::chrono::hours(2), true},
  };
  // The age is set after junk.txt is written, since writing into a folder updates its modification
  // time.
  for (const Entry& e : entries) {
    write_file(root / e.name / "junk.txt", "junk");
    std::filesystem::last_write_time(root / e.name,
                                     std::filesystem::file_time_type::clock::now() - e.age);
  }
  auto r = build_package(request(input("e.md", ""), model::Profile::MarkdownCanonical), {});
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  for (const Entry& e : entries) {
    EXPECT_EQ(std::filesystem::exists(root / e.name / "junk.txt"), e.stays) << e.name;
  }
  EXPECT_FALSE(std::filesystem::exists(r->package_dir / "junk.txt"));
}

TEST_F(BuildTest, StaleCanonicalPackageWithRecordsIsRebuilt) {
  const auto in = input("a.md", kSample);
  auto first = build_package(request(in, model::Profile::MarkdownCanonical), {});
  ASSERT_TRUE(first.ok());
  // Plant a recoverable record as an older build with dense pages would have listed it.
  model::Manifest manifest = first->manifest;
  const std::string key = "recoverable/rec_0a1b2c3d.meta.json";
  // The planted record is listed in the manifest with its true digest, so every listed digest
  // still matches its file.
  write_file(first->package_dir / key, "{}\n");
  manifest.outputs[key] = key;
  manifest.outputs_sha256[key] = model::sha256_hex_string("{}\n");
  std::filesystem::remove(first->package_dir / "manifest.json");
  write_file(first->package_dir / "manifest.json", serialize_manifest_file(manifest));

  auto again = build_package(request(in, model::Profile::MarkdownCanonical), {});
  ASSERT_TRUE(again.ok()) << to_display(again.error());
  EXPECT_FALSE(again->cached);
  EXPECT_EQ(again->manifest, first->manifest);
  // The +2 below counts the document folder and cfg folder entries that list_tree returns for
  // .quarvel besides the package's files; any leftover folder would raise it.
  EXPECT_FALSE(std::filesystem::exists(again->package_dir / key));
  // Neither the aside copy nor a temporary directory is left in the root.
  EXPECT_EQ(list_tree(out() / ".quarvel").size(), list_tree(first->package_dir).size() + 2);
}

TEST_F(BuildTest, LosingTheWriteToAnotherBuildReturnsItsPackage) {
  // The other build finishes while this one is assembling its files: the sink runs it when
  // this build enters its package stage, after the cache test and before the write.
  const auto in = input("a.md", kSample);
  std::optional<PackageReport> other;
  Recorder rec;
  auto r = build_package(request(in, model::Profile::PromptSharp), [&](ProgressEvent e) {
    rec.lines.push_back(format_progress_line(e));
    // The nested build runs synchronously inside the sink, so it finishes a full write to the same
    // cfg folder before this build tries to place its own.
    if (e == ProgressEvent(progress::StageStarted{PipelineStage::Package})) {
      auto o = build_package(request(in, model::Profile::PromptSharp), {});
      ASSERT_TRUE(o.ok());
      other = std::move(o).value();
    }
  });
  ASSERT_TRUE(r.ok()) << to_display(r.error());
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(other->cached);
  // This build then reports a cache hit with the winner's manifest and sends no done event for its
  // package stage.
  EXPECT_TRUE(r->cached);
  EXPECT_EQ(r->manifest, other->manifest);
  EXPECT_NE(rec.lines.back(), "progress=StageDone { stage: Package }\n");
  // Only the winner's package remains; this build's temporary directory is gone.
  EXPECT_EQ(list_tree(out() / ".quarvel").size(), list_tree(r->package_dir).size() + 2);
}

TEST(FactSheet, SortedAndFreeOfNeighbouringDuplicates) {
  auto item = [](std::string id, std::uint8_t priority, std::string value) {
    model::FactsheetItem f;
    f.id = std::move(id);
    f.priority = priority;
    f.value = std::move(value);
    return f;
  };
  // The expected order implies sorting by priority, then id, then value, with only exact repeats
  // of id and value that end up side by side removed.
  const auto facts =
      finish_fact_sheet({item("fact_b", 2, "x"), item("fact_a", 0, "y"), item("fact_c", 1, "z"),
                         item("fact_a", 0, "u"), item("fact_b", 0, "w"), item("fact_c", 1, "v"),
                         item("fact_c", 1, "v")});
  std::vector<std::string> seen;
  for (const auto& f : facts) seen.push_back(f.id + ":" + f.value);
  // Sorted: a:u a:y b:w | c:v c:v c:z | b:x. Only the repeated c:v goes; items that share an id
  // but not a value (a colliding 32-bit id) both stay, and so do the two fact_b items.
  EXPECT_EQ(seen, (std::vector<std::string>{"fact_a:u", "fact_a:y", "fact_b:w", "fact_c:v",
                                            "fact_c:z", "fact_b:x"}));
}

}  // namespace
}  // namespace quarvel::package
