// The envelope's exact compact text: member order, left-out members, nulls and value forms.
#include "cli/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvel::cli {
namespace {

// Serializes with envelope_to_json and records a failed result as a test failure; on failure it
// returns an empty string, so the caller's EXPECT_EQ also fails with a readable diff instead of
// reading a value out of an error result.
std::string text_of(const Envelope& e) {
  auto text = envelope_to_json(e);
  EXPECT_TRUE(text.ok());
  return text.ok() ? text.value() : std::string();
}

// Pins the whole error envelope that failure_envelope builds from bad_args: members in the order
// schema_version, ok, command, error, and inside error the order code, message, exit_code. The
// command reads "error", and the byte count repeats the length as a second check.
TEST(Envelope, MissingJsonFailureIs154Bytes) {
  const std::string text =
      text_of(failure_envelope(bad_args("--json is required for the P2.2 CLI contract")));
  EXPECT_EQ(text,
            R"({"schema_version":"0.1.0","ok":false,"command":"error","error":{"code":"bad_args",)"
            R"("message":"--json is required for the P2.2 CLI contract","exit_code":2}})");
  EXPECT_EQ(text.size(), 154u);
}

TEST(Envelope, DemoIs192Bytes) {
  // success_envelope fills schema_version, ok true and the command text from the enum; the
  // DemoInfo fields, given by position, come out as skill_name, install_command and status_command
  // in that order.
  Envelope e = success_envelope(CommandName::Demo);
  e.demo =
      DemoInfo{"tolvar", "quarvel skill install --all --json", "quarvel skill status --all --json"};
  const std::string text = text_of(e);
  EXPECT_EQ(text,
            R"({"schema_version":"0.1.0","ok":true,"command":"demo","demo":{"skill_name":"tolvar",)"
            R"("install_command":"quarvel skill install --all --json",)"
            R"("status_command":"quarvel skill status --all --json"}})");
  EXPECT_EQ(text.size(), 192u);
}

TEST(Envelope, NearestSafeProfileComesLast) {
  // CommandError takes message, code, nearest_safe_profile, command and exit code by position. In
  // the output, code precedes message, nearest_safe_profile follows exit_code, and the envelope's
  // command member takes the error's command ("pack"), not "error".
  const CommandError error{"m", "lossy_profile_fail_closed", "markdown_canonical",
                           CommandName::Pack, 2};
  EXPECT_EQ(text_of(failure_envelope(error)),
            R"({"schema_version":"0.1.0","ok":false,"command":"pack","error":{"code":)"
            R"("lossy_profile_fail_closed","message":"m","exit_code":2,)"
            R"("nearest_safe_profile":"markdown_canonical"}})");
}

TEST(Envelope, VersionAndProfilesOrder) {
  // Members the envelope never sets (error, demo, preflight and the rest) are left out entirely
  // rather than written as null; version precedes profiles whatever order they are assigned in.
  Envelope v = success_envelope(CommandName::Version);
  v.version = "0.1.0";
  v.profiles = std::vector<std::string>{"markdown_canonical"};
  EXPECT_EQ(text_of(v),
            R"({"schema_version":"0.1.0","ok":true,"command":"version","version":"0.1.0",)"
            R"("profiles":["markdown_canonical"]})");

  Envelope p = success_envelope(CommandName::Profiles);
  p.profiles = std::vector<std::string>{"a"};
  ProfileReport report;
  report.profiles = {"a"};
  // ModelProfileSummary's positional fields map to id, display_name, text_first,
  // supports_dense_visual, verified_dense_visual and default_lossiness.
  // dense_visual_profiles_enabled is never set on the report but still comes out as false after
  // model_profiles.
  report.model_profiles.push_back(
      ModelProfileSummary{"id", "Name", true, false, false, "exact_text_or_fail_closed"});
  p.profile_report = report;
  EXPECT_EQ(text_of(p),
            R"({"schema_version":"0.1.0","ok":true,"command":"profiles","profiles":["a"],)"
            R"("profile_report":{"profiles":["a"],"model_profiles":[{"id":"id","display_name":)"
            R"("Name","text_first":true,"supports_dense_visual":false,"verified_dense_visual":)"
            R"(false,"default_lossiness":"exact_text_or_fail_closed"}],)"
            R"("dense_visual_profiles_enabled":false}})");
}

TEST(Envelope, PreflightWithAndWithoutPdf) {
  Envelope e = success_envelope(CommandName::Preflight);
  PreflightReport r;
  r.input_path = "in.md";
  // Only the fields set here are given; doc_shaped true and floor_verdict below_floor appear in
  // preflight regardless, and an empty diagnostics list is written as [] rather than omitted.
  r.input_kind = InputKind::Markdown;
  r.source_sha256 = "ab";
  r.source_bytes = 3;
  r.est_source_tokens = 1;
  e.preflight = r;
  // Positional TokenEconomy fields: method, source_bytes, est_source_tokens,
  // est_package_read_tokens, est_savings_pct, floor_verdict. The estimate 0.0 keeps its decimal
  // point in the text.
  e.token_economy = TokenEconomy{"chars_div_4_estimate_v0", 3, 1, 1, 0.0, FloorVerdict::BelowFloor};
  EXPECT_EQ(text_of(e),
            R"({"schema_version":"0.1.0","ok":true,"command":"preflight","preflight":{)"
            R"("input_path":"in.md","input_kind":"markdown","source_sha256":"ab",)"
            R"("source_bytes":3,"est_source_tokens":1,"doc_shaped":true,)"
            R"("floor_verdict":"below_floor","diagnostics":[]},"token_economy":{"method":)"
            R"("chars_div_4_estimate_v0","source_bytes":3,"est_source_tokens":1,)"
            R"("est_package_read_tokens":1,"est_savings_pct":0.0,"floor_verdict":"below_floor"}})");

  // Setting pdf adds a pdf member between floor_verdict and diagnostics. The std::nullopt in sixth
  // position produces no member at all, whereas the diagnostics below show that an unset page or
  // block_id is written as null.
  r.input_kind = InputKind::Pdf;
  r.pdf = PdfInfo{
      "cd", 2, false, true, "1.7", std::nullopt, {PageClass::Text, PageClass::ImageOnly}, true};
  model::Diagnostic d;
  d.severity = model::Severity::Warning;
  d.code = model::DiagnosticCode::EmptyPage;
  d.message = "m";
  r.diagnostics = {d};
  // The first diagnostic was copied into the list before page and block_id were set, so it writes
  // both as null. Page 0 here comes out as 1, so page numbers are written one-based.
  d.page = 0;
  d.block_id = "blk_000001";
  r.diagnostics.push_back(d);
  e.preflight = r;
  // After reset the token_economy member disappears from the text instead of becoming null.
  e.token_economy.reset();
  EXPECT_EQ(text_of(e),
            R"({"schema_version":"0.1.0","ok":true,"command":"preflight","preflight":{)"
            R"("input_path":"in.md","input_kind":"pdf","source_sha256":"ab",)"
            R"("source_bytes":3,"est_source_tokens":1,"doc_shaped":true,)"
            R"("floor_verdict":"below_floor","pdf":{"bytes_sha256":"cd","page_count":2,)"
            R"("encrypted":false,"extraction_allowed":true,"pdf_version":"1.7",)"
            R"("page_classes":["text","image_only"],"has_extractable_text":true},)"
            R"("diagnostics":[{"severity":"warning","code":"empty_page","message":"m",)"
            R"("page":null,"block_id":null},{"severity":"warning","code":"empty_page",)"
            R"("message":"m","page":1,"block_id":"blk_000001"}]}})");
}

TEST(Envelope, PackageReportForms) {
  // Several values appear without being set: profile "markdown_canonical" in both manifest and
  // report, and cached false. The nullopt pdfium_sha256 is written as null, unlike PdfInfo's
  // optional member.
  Envelope e = success_envelope(CommandName::Convert);
  package::PackageReport r;
  r.manifest.document_id = "md_1";
  r.manifest.input = {"input.md", "text/markdown", "ff"};
  r.manifest.outputs = {{"document.md", "document.md"}};
  r.manifest.outputs_sha256 = {{"document.md", "00"}};
  r.manifest.determinism = {"0.1.0", "cc", "dd", std::nullopt};
  // Positional stats fields: pages, blocks, facts, dense_pages.
  r.stats = {1, 2, 3, 0};
  r.package_dir = "out/.quarvel/md_1/cfg_2";
  r.document_id = "md_1";
  r.config_sha256 = "cc";
  r.token_accounting.source_tokens = 10;
  // Given as document.md, document.ir.json, diagnostics.json, the artifact_tokens map is written
  // with keys ascending (diagnostics.json, document.ir.json, document.md). A negative savings_bps
  // stays a plain integer, and -0.0 keeps its minus sign.
  r.token_accounting.artifact_tokens = {
      {"document.md", 1}, {"document.ir.json", 2}, {"diagnostics.json", 3}};
  r.token_accounting.total_artifact_tokens = 6;
  r.token_accounting.savings_bps = -250;
  e.report = r;
  e.token_economy =
      TokenEconomy{"chars_div_4_estimate_v0", 1, 2, 3, -0.0, FloorVerdict::BelowFloor};
  EXPECT_EQ(text_of(e),
            R"({"schema_version":"0.1.0","ok":true,"command":"convert","report":{"manifest":{)"
            R"("schema_version":"0.1.0","document_id":"md_1","profile":"markdown_canonical",)"
            R"("input":{"filename":"input.md","mime_type":"text/markdown","sha256":"ff"},)"
            R"("outputs":{"document.md":"document.md"},"outputs_sha256":{"document.md":"00"},)"
            R"("determinism":{"engine_version":"0.1.0","config_sha256":"cc",)"
            R"("dependency_lock_sha256":"dd","pdfium_sha256":null}},"diagnostics":[],)"
            R"("stats":{"pages":1,"blocks":2,"facts":3,"dense_pages":0},)"
            R"("package_dir":"out/.quarvel/md_1/cfg_2","cached":false,"document_id":"md_1",)"
            R"("profile":"markdown_canonical","config_sha256":"cc","token_accounting":{)"
            R"("source_tokens":10,"artifact_tokens":{"diagnostics.json":3,)"
            R"("document.ir.json":2,"document.md":1},"total_artifact_tokens":6,)"
            R"("savings_bps":-250}},"token_economy":{"method":"chars_div_4_estimate_v0",)"
            R"("source_bytes":1,"est_source_tokens":2,"est_package_read_tokens":3,)"
            R"("est_savings_pct":-0.0,"floor_verdict":"below_floor"}})");
}

TEST(Envelope, RehydratedRecordAndSpans) {
  Envelope e = success_envelope(CommandName::Rehydrate);
  package::RehydratedRecord r;
  r.rec_id = "rec_1";
  // The text holds a quote and a line feed; the expected output shows them escaped as \" and \n.
  r.text = "a\"b\n";
  r.original_text_sha256 = "ee";
  r.source_block_ids = {"blk_000001"};
  model::SourceSpan span;
  // Box coordinates are stored as integers in thousandths and written as decimals with at least
  // one fractional digit: 612000 gives 612.0, -1500 gives -1.5, 12345 gives 12.345 and 1 gives
  // 0.001. The first span has no tokens, so its tokens member is left out; page 2 is written as 3.
  span.bbox = {0, 0, 612000, 792000};
  r.source_spans = {span};
  span.page = 2;
  span.bbox = {-1500, 12345, 1, 72000};
  span.tokens = {"t"};
  r.source_spans.push_back(span);
  e.rehydrated = r;
  // rehydrate_policy "allowed" is never set on the record but is written last.
  EXPECT_EQ(text_of(e),
            R"({"schema_version":"0.1.0","ok":true,"command":"rehydrate","rehydrated":{)"
            R"("rec_id":"rec_1","text":"a\"b\n","original_text_sha256":"ee",)"
            R"("source_block_ids":["blk_000001"],"source_spans":[{"page":1,"bbox":{"x0":0.0,)"
            R"("y0":0.0,"x1":612.0,"y1":792.0}},{"page":3,"bbox":{"x0":-1.5,"y0":12.345,)"
            R"("x1":0.001,"y1":72.0},"tokens":["t"]}],"rehydrate_policy":"allowed"}})");
}

TEST(Envelope, SkillDoctorAndInvalidPaths) {
  Envelope e = success_envelope(CommandName::Skill);
  SkillReport report;
  report.action = "install";
  // Harness values are written as lowercase names. backup_path appears only when given: the second
  // target's empty {} leaves it out. skill_name comes out although the report never sets it.
  report.targets = {SkillTarget{Harness::Claude, "/h/.claude/skills/tolvar", "installed",
                                "/h/.claude/skill-backups/tolvar-v0.1.0"},
                    SkillTarget{Harness::Codex, "/h/.codex/skills/tolvar", "unchanged", {}}};
  e.skill = report;
  EXPECT_EQ(text_of(e),
            R"({"schema_version":"0.1.0","ok":true,"command":"skill","skill":{"action":)"
            R"("install","skill_name":"tolvar","targets":[{"harness":"claude","path":)"
            R"("/h/.claude/skills/tolvar","state":"installed","backup_path":)"
            R"("/h/.claude/skill-backups/tolvar-v0.1.0"},{"harness":"codex","path":)"
            R"("/h/.codex/skills/tolvar","state":"unchanged"}]}})");

  Envelope d = success_envelope(CommandName::Doctor);
  d.doctor = DoctorReport{};
  // The path holds a byte that is not valid UTF-8; the expected message says the writer refuses
  // it.
  d.doctor->targets = {SkillTarget{Harness::Codex, "/h\xff/x", "not_installed", {}}};
  // Writing straight into a CompactWriter shows that write_envelope_json streams and stops at the
  // failure: the partial text stays in w.out. The doctor member also writes version and skill_name
  // from defaults.
  model::CompactWriter w;
  auto written = write_envelope_json(w, d);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
  // Everything up to the path member's colon is already written.
  EXPECT_EQ(w.out, R"({"schema_version":"0.1.0","ok":true,"command":"doctor","doctor":{"version":)"
                   R"("0.1.0","skill_name":"tolvar","targets":[{"harness":"codex","path":)");
  // envelope_to_json reports the same failure as a whole and hands back no partial text.
  EXPECT_FALSE(envelope_to_json(d).ok());
}

TEST(Envelope, EvalScorecardKeysAscending) {
  Envelope e = success_envelope(CommandName::Eval);
  // Scorecard members are written with keys ascending, not in field order: run_id, the first
  // positional field, comes out last. The four empty members come out as [] or {}, each according
  // to its kind.
  e.scorecard = Scorecard{"cli-wrapper", "0.1.0", "not_applicable", {}, {}, {}, {}};
  EXPECT_EQ(text_of(e),
            R"({"schema_version":"0.1.0","ok":true,"command":"eval","scorecard":{)"
            R"("corpus_lock_sha256":"not_applicable","engine_version":"0.1.0","gates":[],)"
            R"("hardware":{},"metrics":{},"negative_results":[],"run_id":"cli-wrapper"}})");
}

}  // namespace
}  // namespace quarvel::cli
