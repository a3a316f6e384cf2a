// The convert/pack handler's pieces: the builder error mapping, the read-set estimate and the
// PDF test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/handlers.h"
#include "model/record_write.h"

namespace quarvel::cli {
namespace {

namespace pe = package::package_error;
using model::Profile;

// Every error the package builder reports is mapped here, and the mapping does not depend on the
// command: both Convert and Pack get the same code, exit code and message, and the command is
// passed through. Exit code 2 marks argument and profile refusals, 3 marks input that cannot be
// taken, and 4 marks internal failures. Each model-profile case gives the same prompt_light
// message pointing to prompt_sharp, even when other fields are given.
TEST(PackageErrorMapping, EveryCase) {
  struct Case {
    package::PackageError error;
    std::string code;
    std::uint8_t exit_code;
    std::optional<std::string> safe_profile;
    std::string message;
  };
  const std::string light =
      "profile prompt_light requires a verified dense model profile; "
      "nearest_safe_profile=prompt_sharp";
  const std::vector<Case> cases = {
      {pe::ProfileNotImplemented{Profile::AuditPackage}, "bad_args", 2, std::nullopt,
       "unsupported profile: audit_package; nearest_safe_profile=markdown_canonical"},
      {pe::ModelProfileRequired{Profile::PromptLight}, "lossy_profile_fail_closed", 2,
       "prompt_sharp", light},
      {pe::ModelProfileMismatch{"a", "b"}, "lossy_profile_fail_closed", 2, "prompt_sharp", light},
      {pe::UnknownModelProfile{"x"}, "lossy_profile_fail_closed", 2, "prompt_sharp", light},
      {pe::ModelNotVerified{"text-only-default", "model does not support vision"},
       "lossy_profile_fail_closed", 2, "prompt_sharp", light},
      {pe::PdfNotConvertible{"encrypted"}, "pdf_not_convertible", 3, std::nullopt,
       "PDF cannot be converted: encrypted"},
      {pe::PdfFailed{"pdf backend worker stopped"}, "internal_error", 4, std::nullopt,
       "PDF processing failed: pdf backend worker stopped"},
      {pe::PdfFailed{"input is not a PDF", package::PdfFailure::NotPdf}, "not_pdf", 3, std::nullopt,
       "PDF processing failed: input is not a PDF"},
      {pe::PdfFailed{"PDF object graph is malformed: x", package::PdfFailure::Unreadable},
       "unsupported_pdf", 3, std::nullopt,
       "PDF processing failed: PDF object graph is malformed: x"},
      {pe::DenseFailed{"x"}, "internal_error", 4, std::nullopt, "dense rendering failed: x"},
      {pe::BudgetTooSmall{5, 9}, "bad_args", 2, std::nullopt,
       "token budget 5 cannot fit exact text; minimum safe package requires 9 tokens"},
      {pe::Io{"read input", "in.md", "read input failed for in.md: gone"}, "bad_args", 2,
       std::nullopt, "read input failed for in.md: gone"},
      {pe::Io{"decode utf-8 markdown input", "input.md", "bad byte"}, "unsupported_text_encoding",
       3, std::nullopt, "bad byte"},
      {pe::Io{"write manifest", "/p", "No space left on device (os error 28)"}, "internal_error", 4,
       std::nullopt, "write manifest failed for /p: No space left on device (os error 28)"},
      {pe::Json{"config_sha256", "boom"}, "internal_error", 4, std::nullopt,
       "JSON serialization failed for config_sha256: boom"},
      {pe::ConfigMismatch{"/p", "a", "b"}, "internal_error", 4, std::nullopt,
       "existing package at /p has config_sha256 a, expected b"},
  };
  for (const Case& c : cases) {
    for (const CommandName command : {CommandName::Convert, CommandName::Pack}) {
      const CommandError e = package_error_to_command_error(command, c.error);
      EXPECT_EQ(e.code, c.code) << c.message;
      EXPECT_EQ(e.exit_code, c.exit_code) << c.message;
      EXPECT_EQ(e.nearest_safe_profile, c.safe_profile) << c.message;
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.command, command);
    }
  }
}

// Each test gets a fresh directory from mkdtemp, which fills in the XXXXXX of the template in
// place through data(). TearDown deletes the directory with everything written into it.
class ReadSetEstimate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarvel-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Parent directories are created first, so names such as "rag/chunks.json" and "dense/..." can
  // be written directly.
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  package::PackageReport report(Profile profile) {
    package::PackageReport r;
    r.profile = profile;
    r.package_dir = dir_;
    return r;
  }
  std::filesystem::path dir_;
};

// Tokens are estimated as bytes divided by 4, rounded up: 40 bytes give 10 and "abcde" gives 2.
// Savings are (source - read) / source * 100. For example, markdown_canonical reads 1 token,
// giving (10 - 1) / 10 = 90%. Reading more than the source gives a negative percentage, such as 13
// tokens giving -30%.
TEST_F(ReadSetEstimate, SumsTheProfilesFiles) {
  const std::string input(40, 'x');                // 10 tokens
  put("document.md", "abcd");                      // 1
  put("prompt.md", "abcdefgh");                    // 2
  put("factsheet.json", std::string(48, 'f'));     // 12
  put("rag/chunks.json", std::string(4, 'c'));     // 1
  put("diagnostics.json", "abcde");                // 2
  put("document.ir.json", std::string(400, 'i'));  // never read by any profile

  struct Case {
    Profile profile;
    std::uint64_t p;
    double pct;
    FloorVerdict verdict;
  };
  const std::vector<Case> cases = {
      {Profile::MarkdownCanonical, 1, 90.0, FloorVerdict::GrayZone},
      {Profile::PromptSharp, 2, 80.0, FloorVerdict::GrayZone},
      {Profile::RagPackage, 13, -30.0, FloorVerdict::BelowFloor},
      // recoverable.json is missing and counts nothing.
      {Profile::AuditPackage, 15, -50.0, FloorVerdict::BelowFloor},
      // No dense page kept: the reader reads document.md.
      {Profile::PromptLight, 1, 90.0, FloorVerdict::GrayZone},
  };
  for (const Case& c : cases) {
    const TokenEconomy e = token_economy_for_package(input, report(c.profile));
    EXPECT_EQ(e.source_bytes, 40u);
    EXPECT_EQ(e.est_source_tokens, 10u);
    EXPECT_EQ(e.est_package_read_tokens, c.p) << model::wire_name(c.profile);
    EXPECT_EQ(e.est_savings_pct, c.pct) << model::wire_name(c.profile);
    EXPECT_EQ(e.floor_verdict, c.verdict) << model::wire_name(c.profile);
  }
}

// Once dense pages are kept, the read set is the image-token estimate from each page meta file
// listed in the manifest (1487 + 13), plus the factsheet (12), plus the non-visual block text (4).
// That totals 1516 against 10,000 source tokens, which is about 84.8% saved and lands above the
// floor. The dense_visual block's 4000 characters count nothing.
TEST_F(ReadSetEstimate, PromptLightWithPagesReadsPagesFactsAndUnshownBlocks) {
  const std::string input(40000, 'x');  // 10,000 tokens
  model::DensePageMeta meta;
  meta.estimated_image_tokens = 1487;
  put("dense/page_0001.meta.json", model::dense_page_meta_to_pretty_json(meta) + "\n");
  meta.estimated_image_tokens = 13;
  put("dense/page_0002.meta.json", model::dense_page_meta_to_pretty_json(meta) + "\n");
  put("factsheet.json", std::string(48, 'f'));  // 12
  put("document.md", std::string(4000, 'd'));   // not read once pages are kept
  model::Document document;
  for (const auto& [markdown, channel] : std::vector<std::pair<std::string, model::Channel>>{
           {std::string(4000, 'a'), model::Channel::DenseVisual},
           {"abcdefgh", model::Channel::Markdown},  // 2 tokens
           {"ijkl", model::Channel::SharpText}}) {  // joined: "abcdefgh ijkl", 13 chars, 4 tokens
    model::Block block;
    block.markdown = markdown;
    block.routing.recommended_channel = channel;
    document.blocks.push_back(block);
  }
  put("document.ir.json", model::document_to_pretty_json(document) + "\n");

  package::PackageReport r = report(Profile::PromptLight);
  r.manifest.outputs = {{"dense/page_0001.meta.json", "dense/page_0001.meta.json"},
                        {"dense/page_0001.png", "dense/page_0001.png"},
                        {"dense/page_0002.meta.json", "dense/page_0002.meta.json"},
                        {"document.md", "document.md"}};
  const TokenEconomy e = token_economy_for_package(input, r);
  EXPECT_EQ(e.est_package_read_tokens, 1487u + 13u + 12u + 4u);
  EXPECT_EQ(e.floor_verdict, FloorVerdict::AboveFloor);
}

// The input is 9 + 3991 = 4000 bytes, so it counts 1000 source tokens. The package read is
// "Hello\n", 6 bytes, giving 2 tokens. The savings are (1000 - 2) / 1000 = 99.8%, which is still
// reported as gray zone. The manifest's PDF MIME type is what selects the byte count.
TEST_F(ReadSetEstimate, APdfIsEstimatedOverItsBytesNotItsText) {
  // 4,000 bytes of stream data, 1,000 tokens; the page text of the package is one word.
  const std::string input = "%PDF-1.7\n" + std::string(3991, 's');
  model::Document document;
  model::Block block;
  block.text = "Hello";
  block.markdown = "Hello";
  document.blocks.push_back(block);
  put("document.ir.json", model::document_to_pretty_json(document) + "\n");
  put("document.md", "Hello\n");  // 2
  package::PackageReport r = report(Profile::MarkdownCanonical);
  r.manifest.input.mime_type = "application/pdf";
  const TokenEconomy e = token_economy_for_package(input, r);
  EXPECT_EQ(e.est_source_tokens, 1000u);
  EXPECT_EQ(e.est_package_read_tokens, 2u);
  EXPECT_EQ(e.est_savings_pct, 99.8);
  EXPECT_EQ(e.floor_verdict, FloorVerdict::GrayZone);
}

// No file was written, so the missing document.md adds nothing. With 1 source token, the savings
// are exactly 100%.
TEST_F(ReadSetEstimate, UnreadableFileCountsZero) {
  const TokenEconomy e = token_economy_for_package("abcd", report(Profile::MarkdownCanonical));
  EXPECT_EQ(e.est_package_read_tokens, 0u);
  EXPECT_EQ(e.est_savings_pct, 100.0);
}

// A file counts as a PDF if it has a case-insensitive ".pdf" extension after a non-empty stem, or
// if its content starts with more than just the four bytes "%PDF". A bare ".pdf" name, ".pdfx" and
// "pdf" with no dot do not count.
TEST(LooksLikePdf, MagicOrExtension) {
  EXPECT_TRUE(looks_like_pdf("notes.md", "%PDF-1.7"));
  EXPECT_TRUE(looks_like_pdf("report.PDF", "plain"));
  EXPECT_TRUE(looks_like_pdf("a/b.pDf", ""));
  EXPECT_FALSE(looks_like_pdf("a.md", "%PDF"));
  EXPECT_FALSE(looks_like_pdf(".pdf", "x"));
  EXPECT_FALSE(looks_like_pdf("a.pdfx", "x"));
  EXPECT_FALSE(looks_like_pdf("pdf", "x"));
}

}  // namespace
}  // namespace quarvel::cli
