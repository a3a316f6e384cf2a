// PDF input end to end: preflight reports, conversion and its refusals, and hostile files that
// must each be answered with one envelope line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../pdf/object_model_pdf.h"
#include "../pdf/synthetic_pdf.h"
#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;
using pdf::testing::make_pdf;
using pdf::testing::pages_pdf;
using pdf::testing::stream_body;

// Path of the built program, fixed at build time, so every test runs the same binary that the
// build just produced.
const std::string kBinary = QUARVEL_BINARY;
const fs::path kSynthetic = fs::path(QUARVEL_FIXTURES_DIR) / "pdf" / "synthetic";

// Each test gets its own scratch directory, which is also the program's HOME and the root of its
// output, so no run sees files left by another; PATH and HOME are the whole environment.
class Pdf : public ::testing::Test {
 protected:
  RunResult quarvel(const std::vector<std::string>& args) {
    return run_program(kBinary, args,
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}});
  }
  std::string out() const { return (scratch_ / "out").string(); }
  ScratchDir scratch_;
};

// Requires the envelope to be exactly one newline-terminated line. The ASSERT_FALSE returns from
// this helper only, which keeps back() from running on empty output, but the calling test carries
// on.
void expect_one_line(const RunResult& r, const std::string& what) {
  ASSERT_FALSE(r.out.empty()) << what;
  EXPECT_EQ(r.out.back(), '\n') << what;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what << ": " << r.out;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The code of a failed envelope's error ("" for one that succeeded).
std::string error_code(const std::string& envelope) {
  const std::string key = R"("error":{"code":")";
  const std::size_t at = envelope.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  return envelope.substr(start, envelope.find('"', start) - start);
}

// Each case is matched as substrings, so pdf_member holds only the tail of the "pdf" member after
// its digest, and only text.pdf pins every field.
TEST_F(Pdf, PreflightDescribesEachKindOfFile) {
  struct Case {
    std::string file;
    std::string pdf_member;  // the envelope's "pdf" member after its digest
    std::string diagnostics;
  };
  const std::vector<Case> cases = {
      {"text.pdf",
       R"("page_count":1,"encrypted":false,"extraction_allowed":true,"pdf_version":"1.4",)"
       R"("producer":"quarvel synthetic","page_classes":["text"],"has_extractable_text":true})",
       R"("diagnostics":[])"},
      {"mixed.pdf", R"("page_classes":["mixed"],"has_extractable_text":true})",
       R"("diagnostics":[])"},
      {"empty.pdf", R"("page_classes":["empty"],"has_extractable_text":false})",
       R"("diagnostics":[{"severity":"info","code":"empty_page","message":"Page contains no )"
       R"(extractable text or drawing primitives","page":1,"block_id":null}])"},
      {"image_xobject.pdf", R"("page_classes":["image_only"],"has_extractable_text":false})",
       R"("diagnostics":[{"severity":"warning","code":"image_only_page","message":"Page appears )"
       R"(image-only; OCR is not performed","page":1,"block_id":null}])"},
      {"encrypted_no_extract.pdf",
       R"("encrypted":true,"extraction_allowed":false,"pdf_version":"1.6",)",
       R"({"severity":"error","code":"encrypted_pdf","message":"PDF is encrypted; only )"
       R"(empty-password readable metadata was inspected","page":null,"block_id":null},)"
       R"({"severity":"error","code":"extraction_forbidden","message":"PDF permissions do not )"
       R"(allow text extraction","page":null,"block_id":null})"},
  };
  for (const Case& c : cases) {
    const RunResult r = quarvel({"preflight", (kSynthetic / c.file).string(), "--json"});
    expect_one_line(r, c.file);
    EXPECT_EQ(r.exit_code, 0) << c.file << r.out;
    EXPECT_TRUE(has(r.out, R"("ok":true,"command":"preflight")")) << r.out;
    EXPECT_TRUE(has(r.out, R"("input_kind":"pdf")")) << r.out;
    EXPECT_TRUE(has(r.out, c.pdf_member)) << c.file << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.diagnostics)) << c.file << "\n" << r.out;
  }
  // The file locked with a user password is checked apart from the table: it must report
  // doc_shaped false and carry no producer member at all.
  const RunResult encrypted =
      quarvel({"preflight", (kSynthetic / "encrypted_user_password.pdf").string(), "--json"});
  EXPECT_TRUE(has(encrypted.out, R"("doc_shaped":false)")) << encrypted.out;
  EXPECT_FALSE(has(encrypted.out, R"("producer")")) << encrypted.out;
}

TEST_F(Pdf, PreflightRefusesWhatIsNoPdf) {
  const fs::path named = scratch_ / "notes.pdf";
  write_file(named, "# not a pdf\n");
  const RunResult r = quarvel({"preflight", named.string(), "--json"});
  EXPECT_EQ(
      r.out,
      R"({"schema_version":"0.1.0","ok":false,"command":"preflight","error":{"code":"not_pdf",)"
      R"("message":"input is not a PDF","exit_code":3}})"
      "\n");
  EXPECT_EQ(r.exit_code, 3);

  const fs::path fake = scratch_ / "fake.md";
  write_file(fake, "%PDF-1.7\n");
  const RunResult malformed = quarvel({"preflight", fake.string(), "--json"});
  EXPECT_TRUE(has(malformed.out, R"("code":"unsupported_pdf","message":"PDF object graph is )"
                                 R"(malformed: )"))
      << malformed.out;
  EXPECT_EQ(malformed.exit_code, 3);
}

// The expected text keeps page order, with each page's object named in its text, and the stats
// line must agree with two pages and five blocks.
TEST_F(Pdf, ConvertWritesTheTextAndRefusesWhatItCannotConvert) {
  const RunResult ok = quarvel({"convert", (kSynthetic / "two_pages.pdf").string(), "--profile",
                                "markdown_canonical", "--out", out(), "--json"});
  expect_one_line(ok, "two_pages");
  ASSERT_EQ(ok.exit_code, 0) << ok.out;
  EXPECT_TRUE(has(ok.out, R"("stats":{"pages":2,"blocks":5,)")) << ok.out;
  // The depth at which document.md lands is not fixed here, so the tree under .quarvel is searched
  // and the last match found wins.
  const std::string dir = out() + "/.quarvel";
  std::string markdown;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename() == "document.md") markdown = read_file(entry.path());
  }
  EXPECT_EQ(markdown,
            "Second object, first page\n\ntwo\n\nthree\n\nFirst object, second page\n\nend\n");

  // Both encrypted files get the same refusal whatever their permissions, and both image cases get
  // the same OCR message.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"encrypted_user_password.pdf", "PDF cannot be converted: PDF is encrypted"},
      {"encrypted_no_extract.pdf", "PDF cannot be converted: PDF is encrypted"},
      {"image_xobject.pdf",
       "PDF cannot be converted: PDF contains image-only pages; OCR is unavailable"},
      {"text_then_image.pdf",
       "PDF cannot be converted: PDF contains image-only pages; OCR is unavailable"},
  };
  // Every refusal must match the whole envelope byte for byte and exit with 3. Reusing out() is
  // harmless because a refusal writes no document.
  for (const auto& [file, message] : refused) {
    const RunResult r = quarvel({"convert", (kSynthetic / file).string(), "--profile",
                                 "markdown_canonical", "--out", out(), "--json"});
    EXPECT_EQ(r.out, R"({"schema_version":"0.1.0","ok":false,"command":"convert","error":)"
                     R"({"code":"pdf_not_convertible","message":")" +
                         message + R"(","exit_code":3}})" + "\n")
        << file;
    EXPECT_EQ(r.exit_code, 3) << file;
  }
}

// Hostile files: each is answered with one envelope, by preflight and by convert.
std::map<std::string, std::string> hostile_files() {
  std::map<std::string, std::string> files;
  const std::string tj = "BT [(x)] TJ ET";  // hands the file on to the object model
  // Object 3 lists object 2 as its kid while being 2's kid, so following Kids without remembering
  // visited nodes never ends.
  files["page_tree_loop.pdf"] =
      make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"}});
  {
    // Cutting trailer.size() bytes relies on pages_pdf ending with exactly this trailer. The new
    // xref section starts at the cut, and both its /Prev and startxref name that same offset: with
    // a 300-byte body both read 300, so the chain of sections points back at itself.
    std::string body = pages_pdf({tj});
    const std::string trailer = "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    body.resize(body.size() - trailer.size());
    const std::size_t xref = body.size();
    body += "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 5 /Root 1 0 R /Prev " +
            std::to_string(xref) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    files["xref_prev_loop.pdf"] = body;
  }
  // Two hundred thousand nested arrays test whether parsing depth is bounded rather than left to
  // the call stack.
  files["deep_array.pdf"] =
      pages_pdf({tj}, " /Deep " + std::string(200000, '[') + std::string(200000, ']'));
  {
    // A million empty objects on one line after the header, about eleven megabytes with no line
    // break to split on.
    std::string one_line = "%PDF-1.4\n";
    for (int i = 0; i < 1'000'000; ++i) one_line += " obj endobj";
    files["one_line_objects.pdf"] = one_line;
  }
  {
    // Twenty thousand pages, numbered 10 to 20009, all share content object 3 with its hundred
    // text runs, which adds up to two million shows. The tree node, object 2, is appended last and
    // names every page.
    std::string runs = "BT 72 720 Td";
    for (int i = 0; i < 100; ++i) runs += " 0 -1 Td (x) Tj";
    std::vector<std::pair<std::uint32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {3, stream_body(runs + " ET")}};
    std::string kids;
    for (std::uint32_t i = 0; i < 20000; ++i) {
      kids += std::to_string(10 + i) + " 0 R ";
      objects.emplace_back(10 + i, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R >>");
    }
    objects.emplace_back(2, "<< /Type /Pages /Kids [" + kids + "] /Count 20000 >>");
    files["shared_stream_pages.pdf"] = make_pdf(objects);
  }
  const std::string text = read_file(kSynthetic / "text.pdf");
  // Half of a valid file, cut wherever the middle happens to fall.
  files["truncated.pdf"] = text.substr(0, text.size() / 2);
  {
    std::string garbage = "%PDF-1.7\n";
    // A linear congruential step with a fixed seed gives the same bytes on every run. The top byte
    // of each state is kept because the low bits of such a generator repeat with short periods.
    std::uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
      state = state * 1103515245u + 12345u;
      garbage.push_back(static_cast<char>(state >> 24));
    }
    files["garbage.pdf"] = garbage;
  }
  return files;
}

// One page, whose content stream is written as it is or compressed: the text scan reads the
// first, the object model the second, and both must give the same document.
std::string one_page_pdf(const std::string& content, bool compressed,
                         const std::string& page_extra = "",
                         const std::vector<pdf::om_testing::PdfObject>& extra = {},
                         const std::string& catalog_extra = "") {
  namespace om = pdf::om_testing;
  // Font object 5 is reachable as F1 from the page. Callers append objects numbered 6 and up
  // through `extra` and refer to them through `page_extra` or `catalog_extra`.
  std::vector<om::PdfObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
       ">> >> /Contents 4 0 R" +
           page_extra + " >>"},
      {4, compressed ? om::flate_stream(content) : om::stream(content)},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return om::write_pdf(objects);
}

// Every case is written twice, plain and compressed, and the two document.md files must match each
// other and the expected text.
TEST_F(Pdf, APageReadsTheSameWhetherItsContentIsCompressedOrNot) {
  const std::string appearance = "BT /F1 12 Tf 4 12 Td (Annot text) Tj ET";
  struct Case {
    std::string name;
    std::string content;
    std::string page_extra;
    std::vector<pdf::om_testing::PdfObject> extra;
    std::string catalog_extra;
    std::string markdown;
  };
  // The form field has no appearance stream, but NeedAppearances is set, so its value must show
  // beside its label. Text past the 612 by 792 media box is dropped, and the crop box up to y 400
  // keeps the line at 300 while dropping the one at 720.
  const std::vector<Case> cases = {
      {"a plain page", "BT /F1 12 Tf 72 720 Td (Page text) Tj ET", "", {}, "", "Page text\n"},
      {"a free-text annotation with its appearance",
       "BT /F1 12 Tf 72 720 Td (Page text) Tj ET",
       " /Annots [6 0 R]",
       {{6,
         "<< /Type /Annot /Subtype /FreeText /Rect [72 600 300 640] /Contents (Annot text) "
         "/DA (/F1 12 Tf) /AP << /N 7 0 R >> >>"},
        {7, pdf::om_testing::stream(appearance,
                                    " /Type /XObject /Subtype /Form /BBox [0 0 228 "
                                    "40] /Resources << /Font << /F1 5 0 R >> >>")}},
       "",
       "Page text\n\nAnnot text\n"},
      {"a form field whose value viewers draw",
       "BT /F1 12 Tf 72 720 Td (Name:) Tj ET",
       " /Annots [6 0 R]",
       {{6,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Jane Doe) "
         "/Rect [120 710 300 730] /DA (/Helv 12 Tf 0 g) /P 3 0 R >>"},
        {7, "<< /Fields [6 0 R] /NeedAppearances true /DR << /Font << /Helv 5 0 R >> >> >>"}},
       " /AcroForm 7 0 R",
       "Name: Jane Doe\n"},
      {"text above and right of the page",
       "BT /F1 12 Tf 72 720 Td (On page) Tj ET BT /F1 12 Tf 72 900 Td (Above) Tj ET "
       "BT /F1 12 Tf 700 500 Td (Right) Tj ET",
       "",
       {},
       "",
       "On page\n"},
      {"text outside the crop box",
       "BT /F1 12 Tf 72 720 Td (Cropped away) Tj ET BT /F1 12 Tf 72 300 Td (Shown) Tj ET",
       " /CropBox [0 0 612 400]",
       {},
       "",
       "Shown\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> markdown;
    for (const bool compressed : {false, true}) {
      const fs::path in = scratch_ / (std::string(compressed ? "flate" : "plain") + ".pdf");
      write_file(in, one_page_pdf(c.content, compressed, c.page_extra, c.extra, c.catalog_extra));
      const fs::path dir = scratch_ / "pairs";
      // Clearing the output first means only this run's document.md is found. A leftover file
      // would break the count of two checked below.
      fs::remove_all(dir);
      const RunResult r = quarvel({"convert", in.string(), "--profile", "markdown_canonical",
                                   "--out", dir.string(), "--json"});
      ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.out;
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename() == "document.md") markdown.push_back(read_file(entry.path()));
      }
    }
    ASSERT_EQ(markdown.size(), 2u) << c.name;
    EXPECT_EQ(markdown[0], markdown[1]) << c.name;
    EXPECT_EQ(markdown[0], c.markdown) << c.name;
  }
}

// Each hostile file may be read (0) or refused (3) but never crash or print more than one line.
// When preflight refuses a file, convert must refuse it with the same error code.
TEST_F(Pdf, HostileFilesAreAnsweredWithAnEnvelope) {
  for (const auto& [name, bytes] : hostile_files()) {
    const fs::path path = scratch_ / name;
    write_file(path, bytes);
    const RunResult pre = quarvel({"preflight", path.string(), "--json"});
    expect_one_line(pre, name);
    EXPECT_TRUE(pre.exit_code == 0 || pre.exit_code == 3) << name << ": " << pre.out;
    const RunResult conv = quarvel(
        {"convert", path.string(), "--profile", "markdown_canonical", "--out", out(), "--json"});
    expect_one_line(conv, name);
    // The file is to blame, not the program: convert answers as preflight does.
    EXPECT_TRUE(conv.exit_code == 0 || conv.exit_code == 3) << name << ": " << conv.out;
    if (pre.exit_code == 3) {
      EXPECT_EQ(error_code(conv.out), error_code(pre.out)) << name;
    }
  }
  // The shared stream is refused by the budget, not read 20,000 times over.
  write_file(scratch_ / "shared.pdf", hostile_files()["shared_stream_pages.pdf"]);
  const RunResult shared = quarvel({"preflight", (scratch_ / "shared.pdf").string(), "--json"});
  EXPECT_TRUE(has(shared.out, "PDF content exceeds the processing budget")) << shared.out;
}

}  // namespace
}  // namespace quarvel::e2e
