// PDF text end to end: real producers' files converted through the built binary give their
// source text in document.md, and password-protected files are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUARVEL_BINARY;
const fs::path kProducers = fs::path(QUARVEL_FIXTURES_DIR) / "pdf" / "producers";

class PdfText : public ::testing::Test {
 protected:
  RunResult quarvel(const std::vector<std::string>& args) {
    return run_program(kBinary, args,
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}});
  }
  RunResult convert(const fs::path& pdf) {
    return quarvel({"convert", pdf.string(), "--profile", "markdown_canonical", "--out",
                    (scratch_ / "out").string(), "--json"});
  }
  ScratchDir scratch_;
};

// Runs of white space become one space: paragraphs are split into blocks where the producer
// broke its lines, and blocks are separated by blank lines.
std::string collapse_space(const std::string& text) {
  std::istringstream words(text);
  std::string out, word;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The text a reader of Markdown sees: a backslash before ASCII punctuation stands for that
// character (document.md escapes PDF text wherever it would otherwise make markup).
std::string unescape_markdown(const std::string& markdown) {
  std::string out;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '\\' && i + 1 < markdown.size() &&
        std::ispunct(static_cast<unsigned char>(markdown[i + 1]))) {
      ++i;
    }
    out += markdown[i];
  }
  return out;
}

TEST_F(PdfText, ConvertGivesEachProducersText) {
  const std::vector<std::string> files = {
      "reportlab_type1_flate",
      "reportlab_ttf",
      "cairo_dejavu",
      "cairo_cjk",
      "groff_pdf",
      "groff_ps2pdf",
      "ghostscript_type3",
      "pdftex_article",
      "pdftex_builtin_encoding",
      "libreoffice_writer",
      "qpdf_object_streams",
      "reportlab_ocr_layer",
  };
  for (const std::string& stem : files) {
    SCOPED_TRACE(stem);
    const RunResult r = convert(kProducers / (stem + ".pdf"));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("font_encoding_suspect"), std::string::npos) << r.out;
    const std::string digest_start = r.out.substr(r.out.find("\"document_id\":\"pdf_") + 19, 16);
    std::string markdown;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_ / "out")) {
      if (entry.path().filename() == "document.md" &&
          entry.path().parent_path().parent_path().filename() == "pdf_" + digest_start) {
        markdown = read_file(entry.path());
      }
    }
    EXPECT_EQ(collapse_space(unescape_markdown(markdown)),
              collapse_space(read_file(kProducers / (stem + ".txt"))));
  }
}

TEST_F(PdfText, PasswordProtectedFilesAreRefusedAndDescribed) {
  for (const std::string stem : {"qpdf_encrypt_user_password", "qpdf_encrypt_empty_user"}) {
    SCOPED_TRACE(stem);
    const RunResult r = convert(kProducers / (stem + ".pdf"));
    EXPECT_EQ(r.out, R"({"schema_version":"0.1.0","ok":false,"command":"convert","error":)"
                     R"({"code":"pdf_not_convertible","message":"PDF cannot be converted: PDF is )"
                     R"(encrypted","exit_code":3}})"
                     "\n");
    EXPECT_EQ(r.exit_code, 3);
  }
  const RunResult preflight =
      quarvel({"preflight", (kProducers / "qpdf_encrypt_user_password.pdf").string(), "--json"});
  EXPECT_EQ(preflight.exit_code, 0) << preflight.out;
  EXPECT_NE(preflight.out.find(R"("encrypted":true)"), std::string::npos) << preflight.out;
  EXPECT_EQ(preflight.err, "");
}

TEST_F(PdfText, UnreadableContentIsAnErrorEnvelopeWithoutNoise) {
  // A page of a million painted rectangles exceeds the processing budget; a stream that is not
  // the Flate data it claims cannot be decoded. Both are answered, and nothing reaches stderr.
  std::string rects;
  for (int i = 0; i < 1'000'001; ++i) rects += "0 0 1 1 re f\n";
  struct Case {
    std::string content;
    std::string filter;
    std::string message;
  };
  const std::vector<Case> cases = {
      {rects, "", "PDF content exceeds the processing budget"},
      {"not flate", " /Filter /FlateDecode",
       "page content decode failed: stream data could not be decoded"},
  };
  for (const Case& c : cases) {
    const std::string pdf =
        "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R /Contents 4 0 R >> endobj\n"
        "4 0 obj << /Length " +
        std::to_string(c.content.size()) + c.filter + " >>\nstream\n" + c.content +
        "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    write_file(scratch_ / "hostile.pdf", pdf);
    const RunResult r = quarvel({"preflight", (scratch_ / "hostile.pdf").string(), "--json"});
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace quarvel::e2e
