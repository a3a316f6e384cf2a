/*
 * Checks the user-facing text of every package and rehydrate error variant, and the progress and
 * debug-quoting helpers, by comparing each formatter's output with a literal expected string. The
 * error tests walk a table that holds one value of each variant, so a new variant or a reworded
 * message shows up as a mismatch here. The progress tests pin the exact layout of stage and
 * diagnostic events: nested braces, optional fields written as Some(...) or None, and the escaping
 * applied to messages. The last test fixes which characters debug_quoted escapes and how.
 */
#include <gtest/gtest.h>

#include "package/debug_text.h"
#include "package/package.h"

namespace quarvel::package {
namespace {

TEST(PackageErrorDisplay, EveryCase) {
  using namespace package_error;
  // Pairs one error value with the exact string to_display must produce for it.
  struct Case {
    PackageError error;
    std::string_view text;
  };
  // Each literal goes into the matching variant of the PackageError variant type, so this table
  // holds one entry per alternative.
  const Case cases[] = {
      {ProfileNotImplemented{model::Profile::VisionIngest},
       "profile VisionIngest is not implemented in Wave 2; nearest_safe_profile=prompt_sharp"},
      {ModelProfileRequired{model::Profile::PromptLight},
       "model profile is required for PromptLight"},
      {ModelProfileMismatch{"a", "b"},
       "requested model profile a did not match resolved profile b"},
      {UnknownModelProfile{"x"}, "unknown model profile x"},
      {ModelNotVerified{"text-only-default", "model does not support vision"},
       "model profile text-only-default is not verified for dense reading: model does not "
       "support vision"},
      {PdfNotConvertible{"PDF is encrypted"}, "PDF cannot be converted: PDF is encrypted"},
      {PdfFailed{"input is not a PDF"}, "PDF processing failed: input is not a PDF"},
      {DenseFailed{"invalid dense geometry profile"},
       "dense rendering failed: invalid dense geometry profile"},
      {BudgetTooSmall{10, 18446744073709551615ull},
       "token budget 10 cannot fit exact text; minimum safe package requires "
       "18446744073709551615 tokens"},
      {Io{"read input", "/tmp/x.md", "No such file"},
       "read input failed for /tmp/x.md: No such file"},
      {Json{"manifest.json", "EOF"}, "JSON serialization failed for manifest.json: EOF"},
      {ConfigMismatch{"/p", "a", "b"}, "existing package at /p has config_sha256 a, expected b"},
  };
  // On failure, gtest reports the full expected and actual strings, so the mismatching case can be
  // read straight from the output.
  for (const Case& c : cases) EXPECT_EQ(to_display(c.error), c.text);
}

// Same table-driven check as above, for the errors raised while reading recoverable text back from
// a package.
TEST(RehydrateErrorDisplay, EveryCase) {
  using namespace rehydrate_error;
  struct Case {
    RehydrateError error;
    std::string_view text;
  };
  const Case cases[] = {
      {NotFound{"rec_1", "/p/recoverable"}, "recoverable rec_1 not found in /p/recoverable"},
      {PolicyDisabled{"rec_1"}, "rehydrate policy disabled for rec_1"},
      {UnsafePath{"../x", "recoverable/../x.meta.json"},
       "recoverable path for ../x is unsafe: recoverable/../x.meta.json"},
      {MismatchedId{"rec_1", "rec_2"}, "recoverable metadata for rec_1 had mismatched id rec_2"},
      {IntegrityMismatch{"rec_1", "aa", "bb"},
       "integrity mismatch for rec_1: found aa, expected bb"},
      {Io{"read recoverable text", "/p/t", "denied"},
       "read recoverable text failed for /p/t: denied"},
      {Json{"/p/m", "bad"}, "JSON serialization failed for /p/m: bad"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_display(c.error), c.text);
}

// format_progress_line writes "progress=", then the event's debug form, then a newline. Both kinds
// of stage event and several stages are covered.
TEST(ProgressLine, StageEvents) {
  EXPECT_EQ(format_progress_line(progress::StageStarted{PipelineStage::ReadInput}),
            "progress=StageStarted { stage: ReadInput }\n");
  EXPECT_EQ(format_progress_line(progress::StageDone{PipelineStage::ParseMarkdown}),
            "progress=StageDone { stage: ParseMarkdown }\n");
  EXPECT_EQ(format_progress_line(progress::StageStarted{PipelineStage::RenderMarkdown}),
            "progress=StageStarted { stage: RenderMarkdown }\n");
  EXPECT_EQ(format_progress_line(progress::StageDone{PipelineStage::Package}),
            "progress=StageDone { stage: Package }\n");
}

// A diagnostic event shows every field of the diagnostic. The optional page appears as
// Some(PageNo(n)) or None, and the optional block id as Some(BlockId("...")) or None.
TEST(ProgressLine, DiagnosticEvent) {
  model::Diagnostic d;
  d.severity = model::Severity::Info;
  d.code = model::DiagnosticCode::EmptyPage;
  d.message = "Page contains no extractable text or drawing primitives";
  d.page = 1;
  EXPECT_EQ(format_progress_line(progress::Diagnostic{d}),
            "progress=Diagnostic { diagnostic: Diagnostic { severity: Info, code: EmptyPage, "
            "message: \"Page contains no extractable text or drawing primitives\", page: "
            "Some(PageNo(1)), block_id: None } }\n");

  // The same struct is reused: page is reset and block_id is set, so both optional fields flip
  // state compared with the first check.
  d.severity = model::Severity::Warning;
  d.code = model::DiagnosticCode::TableFlattened;
  // The tab and the double quotes must be escaped inside the quoted message. The apostrophe must
  // stay as it is.
  d.message = "tab\there \"q\" it's";
  d.page.reset();
  d.block_id = "blk_000003";
  // progress_event_debug gives the bare debug form, without the "progress=" prefix or the trailing
  // newline that format_progress_line adds.
  EXPECT_EQ(progress_event_debug(progress::Diagnostic{d}),
            "Diagnostic { diagnostic: Diagnostic { severity: Warning, code: TableFlattened, "
            "message: \"tab\\there \\\"q\\\" it's\", page: None, block_id: "
            "Some(BlockId(\"blk_000003\")) } }");
}

TEST(DebugQuoted, Escapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The std::string_view built from "\0" with length 1 is needed because a plain literal would end
  // at the NUL.
  const Case cases[] = {
      {"document.md", "\"document.md\""}, {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},        {std::string_view("\0", 1), "\"\\0\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},  {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"e\xcc\x81", "\"e\\u{301}\""},     // combining acute accent
      {"\xc2\xad", "\"\\u{ad}\""},        // soft hyphen
      {"\xe2\x80\x8b", "\"\\u{200b}\""},  // zero width space
      {"\xff", "\"\\u{fffd}\""},          {"'", "\"'\""},
  };
  // Valid multi-byte text that is printable passes through unescaped, while format characters such
  // as combining marks and zero-width spaces are escaped even though they are valid.
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out);
}

}  // namespace
}  // namespace quarvel::package
