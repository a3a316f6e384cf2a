// Hostile PDFs for the object-model reader, through the built binary: page trees too deep or
// repeating, arrays of millions of values, object streams that inflate together past the
// budget, predictor bombs, numbers beyond 64 bits, font programs and font objects that ask for
// work out of all proportion to their size, forms that draw one another, huge field values,
// tens of thousands of annotations, a line of hundreds of thousands of direction controls. Each
// preflight and each convert answers with exactly one envelope and nothing but progress on standard
// error; a file that can be read honestly is read, the rest is refused with a message about the
// input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../pdf/hostile_pdf.h"
#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;
namespace hostile = pdf::hostile;
using hostile::classic_pdf;
using hostile::Objects;
using hostile::one_page;

// The path of the binary under test comes from the QUARVEL_BINARY compile definition, so the build
// must define it for this file to compile.
const std::string kBinary = QUARVEL_BINARY;

// One row of the parameterized test: when `refusal` is empty the file must be read and show
// `text`; otherwise preflight must refuse it with kMalformed followed by `refusal`, and `text`
// goes unused.
struct Shape {
  std::string name;
  // Called once inside the test body, so the large files are only built for the case being run.
  std::function<std::string()> make;
  // The text the converted document shows, or the reader's message when the file is refused.
  std::string text;
  // Empty means the file is read; otherwise the tail of the refusal message.
  std::string refusal;
  // The page count preflight reports (a page listed again is read at most 1,000 more times).
  std::string pages = "1";
};

// GoogleTest uses this overload when printing the parameter, so a failure names the shape instead
// of dumping the struct's bytes.
void PrintTo(const Shape& shape, std::ostream* os) {
  *os << shape.name;
}

// Builds the object-stream variant of a shape: object 4 goes in the first object set handed to
// packed_pdf and every other object in the second. Object 4 is read before it is erased, so the
// order of these two lines matters.
std::string packed(Objects objects) {
  Objects plain{{4, objects[4]}};
  objects.erase(4);
  return hostile::packed_pdf(plain, objects);
}

// Takes the objects by value and replaces object 3, leaving the caller's set untouched.
Objects with_page(Objects objects, const std::string& page) {
  objects[3] = page;
  return objects;
}

// `pages` pages in object streams under nodes of 100, whose root claims 2^32 + 5 pages; the first
// shows text, the others nothing.
std::string many_pages_claiming_more(std::size_t pages) {
  Objects packed = one_page();
  const std::uint32_t first_node = 10;
  // Rounds up, so 3,000 pages give 30 nodes and 250 pages would give 3.
  const auto nodes = static_cast<std::uint32_t>((pages + 99) / 100);
  // Page objects follow the node objects. Page i > 0 is object first_page + i; with 3,000 pages
  // the nodes are objects 10 to 39 and the pages run up to object 3039.
  const std::uint32_t first_page = first_node + nodes;
  std::string root_kids;
  for (std::uint32_t n = 0; n < nodes; ++n) {
    root_kids += std::to_string(first_node + n) + " 0 R ";
    std::string kids;
    std::size_t count = 0;
    // Each node takes the next 100 pages, or fewer for the last node; `count` becomes that node's
    // true /Count.
    for (std::size_t i = n * 100; i < std::min<std::size_t>(pages, (n + 1) * 100); ++i, ++count) {
      // Page 0 keeps object 3 from one_page, so only later pages get new dictionaries below.
      const std::uint32_t page = i == 0 ? 3 : first_page + static_cast<std::uint32_t>(i);
      kids += std::to_string(page) + " 0 R ";
      if (i > 0) {
        packed[page] = "<< /Type /Page /Parent " + std::to_string(first_node + n) +
                       " 0 R /MediaBox [0 0 612 792] >>";
      }
    }
    packed[first_node + n] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                             std::to_string(count) + " >>";
  }
  // The root's /Count claims 4294967301 pages while its kids hold only `pages`, so preflight must
  // report the pages it actually finds ("3000" in the shape list).
  packed[2] = "<< /Type /Pages /Kids [" + root_kids + "] /Count 4294967301 >>";
  // Page 0 is rewritten with node 10 as its parent, since node 10 lists it first among its kids.
  packed[3] = hostile::page_dict(" /MediaBox [0 0 612 792]", std::to_string(first_node) + " 0 R");
  // Same split as packed(), with two further arguments passed to packed_pdf.
  const Objects plain{{4, packed[4]}};
  packed.erase(4);
  return hostile::packed_pdf(plain, packed, {}, 100);
}

// `fields` choice fields whose value names the last of 4,096 options, 64 times, all sharing one
// option list (object 8).
std::string choice_fields_sharing_options(std::size_t fields) {
  // 4,096 pairs [(eN) (Display N)]; the value (e4095) names the last pair, which is why these
  // shapes expect "Display 4095" in the document.
  std::string options = "[";
  for (int i = 0; i < 4'096; ++i) {
    options += "[(e" + std::to_string(i) + ") (Display " + std::to_string(i) + ")] ";
  }
  // The option list is passed as object 8, so every field's /Opt refers to the same array.
  return classic_pdf(hostile::fields_sharing(
      fields, "/FT /Ch /V [" + hostile::repeat("(e4095) ", 64) + "] /Opt 8 0 R",
      {{8, options + "]"}}));
}

// A page that shows "Hello hostile world" with F1, then a glyph with each of `fonts` Type3 fonts
// of its own, which share their encoding and glyph procedures: every font is one more object
// the reader has parsed.
Objects type3_fonts_on_one_page(std::size_t fonts) {
  Objects objects = one_page();
  std::string names, content = "BT /F1 12 Tf 72 720 Td (Hello hostile world) Tj 0 -20 Td";
  std::string glyphs, procedures;
  // 32 glyph procedures, objects 60 to 91, each an empty d1 stream shared by every Type3 font.
  for (std::uint32_t g = 0; g < 32; ++g) {
    glyphs += " /g" + std::to_string(g);
    procedures += "/g" + std::to_string(g) + " " + std::to_string(60 + g) + " 0 R ";
    objects[60 + g] = hostile::stream("500 0 0 0 500 500 d1", "");
  }
  // The differences start at code 0, so code <01> in the content below maps to /g1.
  objects[6] = "<< /Type /Encoding /Differences [0" + glyphs + "] >>";
  objects[7] = "<< " + procedures + ">>";
  // Fonts are objects 100 upward; with 20,000 fonts they reach object 20099, which stays clear of
  // objects 60 to 91.
  for (std::size_t i = 0; i < fonts; ++i) {
    const std::string font = std::to_string(100 + i);
    names += "/T" + std::to_string(i) + " " + font + " 0 R ";
    content += " /T" + std::to_string(i) + " 0.5 Tf <01> Tj";
    objects[static_cast<std::uint32_t>(100 + i)] =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs 7 0 R /Encoding 6 0 R /FirstChar 0 /LastChar 31 /Widths [" +
        hostile::repeat("500 ", 32) + "] >>";
  }
  // The page's font resources list F1 (object 5) and every Type3 font, so each font is reachable
  // from the page.
  objects[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R " +
      names + ">> >> /Contents 4 0 R >>";
  // The content is closed with ET only once, after the last font's glyph.
  objects[4] = hostile::flate_stream(content + " ET");
  return objects;
}

const std::string kHello = "Hello hostile world";
// Every refusal message starts with this prefix, including the over-budget ones, whose expected
// message is this prefix followed by kOverBudget.
const std::string kMalformed = "PDF object graph is malformed: ";
const std::string kOverBudget = "PDF content exceeds the processing budget";

std::vector<Shape> shapes() {
  // RunLengthDecode copies length + 1 bytes after a length byte of 0 to 127, and byte 128 ends the
  // data. This 40-byte operator string is preceded by length byte 39, so it must stay within 128
  // bytes to fit one run.
  const std::string literal = "BT /F1 12 Tf 72 720 Td (RunLength) Tj ET";
  std::string run_length(1, static_cast<char>(literal.size() - 1));  // one literal run
  run_length += literal + "\x80";
  Objects run = one_page();
  run[4] = hostile::stream(run_length, " /Filter /RunLengthDecode");
  // NeedAppearances with no appearance stream means the field's value only reaches the page if the
  // reader draws it, as a viewer would.
  Objects form = one_page("Name:");
  form[1] =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /NeedAppearances true >> >>";
  form[3] = hostile::page_dict(" /MediaBox [0 0 612 792] /Annots [6 0 R]");
  form[6] =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Maria Ortega) /DA (/Helv 10 Tf) "
      "/Rect [120 712 300 730] >>";
  // The root's only kid is node 6, whose kids are the root itself and the page, so walking the
  // tree leads back to the root; the single page must still be read.
  Objects loop = one_page();
  loop[2] = "<< /Type /Pages /Kids [6 0 R] /Count 1 >>";
  loop[6] = "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 1 >>";
  // Positional order is name, make, text, refusal, pages. "1001" is the page read once plus the
  // 1,000 repeat readings the comment on Shape::pages allows.
  return {
      {"page_tree_depth_20000", [] { return classic_pdf(hostile::deep_tree(20'000)); }, kHello, ""},
      {"page_tree_depth_50000", [] { return classic_pdf(hostile::deep_tree(50'000)); }, "",
       "page tree is nested deeper than 30,000 levels"},
      {"page_tree_depth_50000_in_object_streams", [] { return packed(hostile::deep_tree(50'000)); },
       "", "page tree is nested deeper than 30,000 levels"},
      {"page_tree_loop", [loop] { return classic_pdf(loop); }, kHello, ""},
      {"page_in_kids_300000_times", [] { return classic_pdf(hostile::repeated_kids(300'000)); },
       kHello, "", "1001"},
      {"page_in_indirect_kids_300000_times",
       [] { return classic_pdf(hostile::repeated_kids(300'000, true)); }, kHello, "", "1001"},
      {"page_in_kids_300000_times_in_object_stream",
       [] { return packed(hostile::repeated_kids(300'000)); }, kHello, "", "1001"},
      {"mediabox_5000000_numbers", [] { return classic_pdf(hostile::huge_box(5'000'000, false)); },
       kHello, ""},
      {"mediabox_5000000_numbers_indirect",
       [] { return classic_pdf(hostile::huge_box(5'000'000, true)); }, kHello, ""},
      {"mediabox_5000000_numbers_in_object_stream",
       [] { return packed(hostile::huge_box(5'000'000, true)); }, kHello, ""},
      {"widths_10000000_entries", [] { return classic_pdf(hostile::huge_widths(10'000'000)); },
       kHello, ""},
      {"widths_10000000_entries_in_object_stream",
       [] { return packed(hostile::huge_widths(10'000'000)); }, kHello, ""},
      {"object_streams_200_of_60mib", [] { return hostile::object_stream_bombs(200, 60); }, "",
       "modern PDF load failed: object streams decode to more than 128 MiB in all"},
      {"predictor2_columns_1e9_colors_32", [] { return classic_pdf(hostile::predictor_rows(2)); },
       "", "page content decode failed: stream predictor rows are larger than 1 MiB"},
      {"predictor12_columns_1e9_colors_32", [] { return classic_pdf(hostile::predictor_rows(12)); },
       "", "page content decode failed: stream predictor rows are larger than 1 MiB"},
      {"predictor12_columns_1e9_in_xref_stream", [] { return hostile::predictor_in_xref_stream(); },
       "", "modern PDF load failed: cross-reference stream predictor rows are larger than 1 MiB"},
      {"mediabox_number_of_40_digits",
       [] {
         // A MediaBox number of 40 digits, far past 64 bits, must not stop the page from being
         // read.
         return classic_pdf(with_page(
             one_page(),
             hostile::page_dict(" /MediaBox [0 0 612 1234567890123456789012345678901234567890]")));
       },
       kHello, ""},
      {"user_unit_of_20_digits",
       [] {
         return classic_pdf(with_page(
             one_page(),
             hostile::page_dict(" /MediaBox [0 0 612 792] /UserUnit 12345678901234567890")));
       },
       kHello, ""},
      {"run_length_content", [run] { return classic_pdf(run); }, "RunLength", ""},
      {"form_field_drawn_by_the_viewer", [form] { return classic_pdf(form); }, "Maria Ortega", ""},
      {"cff_65535_glyphs_one_name_of_10000_parts",
       [] {
         return classic_pdf(hostile::fonts_with_programs(
             1, {hostile::cff_glyphs_of_one_name(65'535, 10'000)}, false));
       },
       kHello, ""},
      {"cff_encoding_255_codes_one_4mib_name",
       [] { return classic_pdf(hostile::cff_encoding_of_one_huge_name(std::size_t{4} << 20)); },
       "ABC", ""},
      {"truetype_16_post_65535_names_of_128_parts",
       [] {
         std::vector<std::string> programs;
         for (int i = 0; i < 16; ++i) {
           // Appending char(i) makes the 16 programs differ in their last byte, so no two of them
           // are byte-identical.
           programs.push_back(hostile::truetype_glyphs_of_one_name(65'535, 128) + char(i));
         }
         return classic_pdf(hostile::fonts_with_programs(16, programs, true));
       },
       kHello, ""},
      // Every font's glyph gets its text: the maps are read range by range.
      {"truetype_1000_format12_maps_4096_groups",
       [] {
         // The 1,000 fonts share one program; the expected text is the greeting followed by 1,000
         // U+4E00 characters, one per font.
         return classic_pdf(hostile::fonts_with_programs(
             1'000, std::vector<std::string>(1'000, hostile::truetype_of_many_groups(4'096)),
             true));
       },
       kHello + "\n\n" + hostile::repeat("\u4E00", 1'000) + "\n", ""},
      {"differences_of_4096_shared_by_10000_fonts",
       [] { return classic_pdf(hostile::fonts_sharing_differences(10'000, 4'096)); }, kHello, ""},
      {"field_value_200000_lines_100_widgets",
       [] { return classic_pdf(hostile::field_value_of_many_lines(200'000, 100)); }, kHello, ""},
      {"value_of_200000_lines_shared_by_10000_fields",
       [] {
         // The 200,000-line value is object 7, which every one of the 10,000 fields refers to.
         return classic_pdf(
             hostile::fields_sharing(10'000, "/FT /Tx /Ff 4096 /V 7 0 R",
                                     {{7, "(" + hostile::repeat("a\n", 200'000) + ")"}}));
       },
       kHello, ""},
      {"options_of_4096_shared_by_2000_fields", [] { return choice_fields_sharing_options(2'000); },
       "Display 4095", ""},
      {"options_of_4096_shared_by_10000_fields_of_64_values",
       [] { return choice_fields_sharing_options(10'000); }, "Display 4095", ""},
      {"type3_fonts_20000_on_one_page", [] { return classic_pdf(type3_fonts_on_one_page(20'000)); },
       kHello, ""},
      {"annotations_30000_over_3_pages",
       [] { return classic_pdf(hostile::many_annotations(3, 10'000)); }, kHello, "", "3"},
      {"forms_10_draws_16_deep", [] { return classic_pdf(hostile::nested_forms(10, 16)); }, "",
       kOverBudget},
      {"forms_without_text_10_draws_16_deep",
       [] { return classic_pdf(hostile::nested_forms(10, 16, false)); }, "", kOverBudget},
      {"annotations_100_of_1mib",
       [] { return classic_pdf(hostile::annotations_with_big_appearances(100, 1 << 20)); }, "",
       kOverBudget},
      {"scatter_plot_of_600000_points", [] { return classic_pdf(hostile::scatter_plot(600'000)); },
       "Scatter", ""},
      {"actualtext_2_pages_of_40mib_spans",
       [] { return classic_pdf(hostile::actual_text_pages(2, 2'560, 16'384)); }, "", kOverBudget,
       "2"},
      {"actualtext_of_16kib_in_a_form_drawn_20000_times",
       [] { return classic_pdf(hostile::actual_text_in_a_form(20'000, 16'000)); }, "", kOverBudget},
      {"isolates_200000_on_one_line",
       [] { return classic_pdf(hostile::isolates_on_one_line(200'000)); }, "\u0628\u064E", ""},
      {"pages_3000_in_object_streams_claiming_2_32_plus_5",
       [] { return many_pages_claiming_more(3'000); }, kHello, "", "3000"},
  };
}

class PdfHostile : public ::testing::TestWithParam<Shape> {
 protected:
  // PATH is restricted and HOME points into this test's scratch folder, so runs do not share a
  // home folder.
  RunResult quarvel(const std::vector<std::string>& args) {
    return run_program(kBinary, args,
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}});
  }
  // Each test gets its own scratch folder for inputs, outputs and HOME.
  ScratchDir scratch_;
};

// The value of a string member of a compact envelope (no escapes expected in it).
std::string string_member(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) return "";
  // The value ends at the next quote; for `{"code":"unsupported_pdf",...}` and key "code" it gives
  // unsupported_pdf. A missing key gives "".
  const std::size_t begin = at + marker.size();
  return json.substr(begin, json.find('"', begin) - begin);
}

void expect_envelope_only(const RunResult& r, const std::string& what) {
  // The ASSERT only returns from this helper, but it keeps r.out.back() below from reading an
  // empty string.
  ASSERT_FALSE(r.out.empty()) << what;
  // Exactly one line feed, and it is the last byte, means stdout holds a single line: the
  // envelope.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what << ": " << r.out;
  EXPECT_EQ(r.out.back(), '\n') << what;
  std::size_t line_start = 0;
  while (line_start < r.err.size()) {
    // A last line without a line feed ends at the end of the string. Every line must begin with
    // the 9 characters "progress="; empty stderr passes.
    const std::size_t end = std::min(r.err.find('\n', line_start), r.err.size());
    EXPECT_EQ(r.err.compare(line_start, 9, "progress="), 0)
        << what << ": " << r.err.substr(line_start, end - line_start);
    line_start = end + 1;
  }
}

// Preflight and convert both run on the same file, and each must print one envelope whether the
// file is read or refused.
TEST_P(PdfHostile, OneEnvelopeAndAnHonestAnswer) {
  const Shape& shape = GetParam();
  const fs::path path = scratch_ / (shape.name + ".pdf");
  write_file(path, shape.make());

  const RunResult pre = quarvel({"preflight", path.string(), "--json"});
  expect_envelope_only(pre, "preflight");
  const RunResult conv = quarvel({"convert", path.string(), "--profile", "markdown_canonical",
                                  "--out", (scratch_ / "out").string(), "--json"});
  expect_envelope_only(conv, "convert");
  if (shape.refusal.empty()) {
    EXPECT_EQ(pre.exit_code, 0) << pre.out;
    // The comma after the count keeps an expected "1" from matching a reported 1001.
    EXPECT_NE(pre.out.find(R"("page_count":)" + shape.pages + ","), std::string::npos) << pre.out;
    EXPECT_NE(pre.out.find(R"("page_classes":["text")"), std::string::npos) << pre.out;
    ASSERT_EQ(conv.exit_code, 0) << conv.out;
    const std::string markdown =
        read_file(fs::path(string_member(conv.out, "package_dir")) / "document.md");
    EXPECT_NE(markdown.find(shape.text), std::string::npos) << markdown.substr(0, 200);
  } else {
    // Preflight must refuse with exit code 3 and the exact message; convert is only required to
    // fail and to contain that message.
    EXPECT_EQ(pre.exit_code, 3) << pre.out;
    EXPECT_EQ(string_member(pre.out, "code"), "unsupported_pdf") << pre.out;
    EXPECT_EQ(string_member(pre.out, "message"), kMalformed + shape.refusal) << pre.out;
    // Convert refuses the file with the same message about the input.
    EXPECT_NE(conv.exit_code, 0) << conv.out;
    EXPECT_NE(string_member(conv.out, "message").find(kMalformed + shape.refusal),
              std::string::npos)
        << conv.out;
  }
}

// Uses the parameterized fixture without calling GetParam, only for its scratch folder and runner.
TEST_F(PdfHostile, ManyLikePagesAreDescribedInAShortEnvelope) {
  // 3,000 empty pages: each code's diagnostics stop at 100 in a document, and one more says how
  // many were left out, so the envelope stays short however long the document.
  const fs::path path = scratch_ / "pages.pdf";
  write_file(path, many_pages_claiming_more(3'000));
  const RunResult pre = quarvel({"preflight", path.string(), "--json"});
  ASSERT_EQ(pre.exit_code, 0) << pre.out.substr(0, 300);
  std::size_t empty = 0;
  // Counts each occurrence of the quoted code, moving one byte past the last match so the search
  // cannot find it again.
  for (std::size_t at = pre.out.find("\"empty_page\""); at != std::string::npos;
       at = pre.out.find("\"empty_page\"", at + 1)) {
    ++empty;
  }
  // Page 1 shows text, so 2,999 pages are empty: 100 diagnostics are listed, and the one more that
  // says the other 2,899 were left out makes 101 occurrences.
  EXPECT_EQ(empty, 101u);
  EXPECT_NE(pre.out.find("2899 more empty_page diagnostics left out"), std::string::npos);
  // The envelope must stay under 64 KiB however many pages the document has.
  EXPECT_LT(pre.out.size(), std::size_t{64} << 10);
}

// The generator uses each shape's name as the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, PdfHostile, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace quarvel::e2e
