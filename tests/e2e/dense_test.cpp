// prompt_light end to end: a long English document packed for a verified dense reader writes
// page images and recoverable records; every page is checked with a PNG decoder of the test's
// own, every record comes back through rehydrate, and tampering is caught.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../dense/png_decode.h"
#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUARVEL_BINARY;

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The string value of the first member `key` in a JSON text (escapes \n, \", \\ and \uXXXX
// below 0x80 undone), or "" when there is none.
std::string json_string(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  std::size_t at = json.find(marker);
  if (at == std::string::npos) return "";
  at = json.find('"', at + marker.size());
  std::string out;
  for (++at; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\') {
      out += json[at];
      continue;
    }
    const char e = json[++at];
    if (e == 'n')
      out += '\n';
    else if (e == 't')
      out += '\t';
    else if (e == 'r')
      out += '\r';
    else if (e == 'u') {
      out += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
      at += 4;
    } else
      out += e;
  }
  return out;
}

std::string json_number(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t end = json.find_first_not_of("-0123456789", at + marker.size());
  return json.substr(at + marker.size(), end - at - marker.size());
}

// English prose of about `paragraphs` paragraphs, the same every run.
std::string long_english_document(int paragraphs) {
  static const std::array<const char*, 8> kSentences = {
      "The committee reviewed the annual report and found the figures consistent with last "
      "year's results.",
      "Several members asked whether the new procedure would shorten the time needed to close "
      "each quarter.",
      "In the end the group agreed to try the process for six months before deciding.",
      "Training sessions will be held in the main hall on the first Monday of every month.",
      "Questions about the schedule go to the office of the clerk rather than to the chair.",
      "A short summary of every meeting is kept in the shared folder for anyone who missed it.",
      "Budget requests that arrive after the deadline will be considered in the next round.",
      "The chair thanked everyone for their patience during a long and sometimes difficult "
      "discussion.",
  };
  std::string text = "# Minutes of the planning committee\n\n";
  unsigned seed = 7;
  for (int p = 0; p < paragraphs; ++p) {
    for (int s = 0; s < 9; ++s) {
      seed = seed * 1103515245u + 12345u;
      text += kSentences[(seed >> 16) % kSentences.size()];
      text += ' ';
    }
    text.back() = '\n';
    text += '\n';
    if (p % 10 == 9) text += "## Part " + std::to_string(p / 10 + 2) + "\n\n";
  }
  return text;
}

// The page's display text: the exact text with white space collapsed; the prose holds nothing
// else that folds.
std::string display_text(const std::string& exact) {
  std::string out;
  bool gap = false;
  for (const char c : exact) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// Upper-case letter glyphs as published for the renderer's font (row masks, top row first).
const std::map<char, std::array<unsigned char, 7>> kLetters = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x12, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x0A, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

// Checks a decoded default-geometry page against the text it is meant to show: every cell of
// the display text in row-major order, letters pixel for pixel, other characters inked or blank
// as they should be, everything in the body palette and nothing outside the glyph boxes.
void expect_page_shows(const quarvel::testing::DecodedPng& image, const std::string& display,
                       const std::string& label) {
  // Default geometry: cells sit at a 6-pixel pitch across and 10 down, glyphs are 5 by 7, and at
  // most 257 cells per row by 70 rows fit (17,990 characters); a longer display text fails here
  // before any pixel is indexed.
  ASSERT_EQ(image.width, 1568u) << label;
  ASSERT_EQ(image.height, 728u) << label;
  ASSERT_LE(display.size(), 257u * 70u) << label;
  // Each of the 728 rows is preceded by its PNG filter byte, hence 1,569 bytes per row; the buffer
  // starts at zero, so every filter byte must be 0 and every untouched pixel must be palette index
  // 0.
  std::string expected(1569u * 728u, '\0');
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < display.size(); ++i) {
    // Cells fill row-major: i = 300 lands on row 1, column 43.
    const std::uint32_t row = static_cast<std::uint32_t>(i / 257);
    const std::uint32_t column = static_cast<std::uint32_t>(i % 257);
    const char c = display[i];
    // A lower-case letter is checked against its upper-case glyph, so lower case must be drawn
    // with the same pixels.
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    bool inked = false;
    for (std::uint32_t r = 0; r < 7; ++r) {
      for (std::uint32_t k = 0; k < 5; ++k) {
        // Top margin 13, row pitch 10, then one filter byte plus a 12-pixel left margin and column
        // pitch 6; for row 1, column 43, r = 0, k = 0 this is 23 * 1569 + 1 + 12 + 258 = 36,358.
        const std::size_t at = (std::size_t{13 + row * 10 + r}) * 1569 + 1 + 12 + column * 6 + k;
        const auto letter = kLetters.find(upper);
        if (letter != kLetters.end()) {
          // Bit 0x10 is the leftmost of the five glyph columns; a set bit expects ink, palette
          // index 1.
          if ((letter->second[r] & (0x10 >> k)) != 0) expected[at] = 1;
        } else {
          // For characters without a table glyph only the presence of ink is judged, so their
          // drawn pixels are copied into the expectation and pass the final comparison.
          expected[at] = image.filtered[at];  // taken as drawn, checked below
          inked = inked || image.filtered[at] != 0;
        }
      }
    }
    // A space must leave its box blank, and any other character without a table glyph must ink at
    // least one pixel.
    if (kLetters.count(upper) == 0 && inked != (c != ' ')) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u) << label;
  for (const char px : image.filtered) {
    // Filter bytes are in this sweep too, so any filter type other than 0 or 1 also fails here.
    ASSERT_TRUE(px == 0 || px == 1) << label << ": a pixel outside the body palette";
  }
  // Because non-letter cells were copied, a difference here means a wrong letter pixel or ink in a
  // margin or in the gap between cells.
  EXPECT_TRUE(image.filtered == expected) << label << ": pixels differ from the display text";
}

class DenseE2e : public ::testing::Test {
 protected:
  // Only PATH and a HOME inside the scratch folder reach the binary, so settings from the user
  // running the tests cannot change the outcome.
  RunResult quarvel(const std::vector<std::string>& args) {
    return run_program(kBinary, args,
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}});
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = scratch_ / name;
    write_file(path, bytes);
    return path;
  }
  // With --json the standard output is the envelope that json_string and json_number pick apart.
  RunResult pack(const fs::path& input, const fs::path& out) {
    return quarvel({"pack", input.string(), "--profile", "prompt_light", "--model-profile",
                    "verified-vision-example", "--out", out.string(), "--json"});
  }
  // Every file below `dir`, relative path -> bytes.
  static std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      // Keys use generic separators relative to `dir`; directories themselves are left out, so two
      // trees compare equal exactly when their files' names and bytes match.
      if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = read_file(e);
    }
    return files;
  }
  // Temporary folder shared by every helper above; inputs, outputs and HOME all live under it.
  ScratchDir scratch_;
};

TEST_F(DenseE2e, LongEnglishDocumentGetsPagesAndRecoverableRecords) {
  const fs::path input = write("minutes.md", long_english_document(80));
  const RunResult r = pack(input, scratch_ / "out");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const fs::path package = json_string(r.out, "package_dir");
  ASSERT_TRUE(fs::is_directory(package)) << r.out;
  // json_number yields "" when the member is missing, and std::stoi then throws, which fails the
  // test.
  const int pages = std::stoi(json_number(r.out, "dense_pages"));
  ASSERT_GE(pages, 3) << r.out;
  // A reader reads the pages instead of the text they replace, which costs more.
  const long long read = std::stoll(json_number(r.out, "est_package_read_tokens"));
  // At least 1,487 estimated tokens per page: three pages need 4,461 or more.
  EXPECT_GE(read, 1487LL * pages) << r.out;
  EXPECT_LT(read, std::stoll(json_number(r.out, "est_source_tokens"))) << r.out;

  for (int n = 1; n <= pages; ++n) {
    char stem[32];
    // Pages are numbered from 1 with four digits: page_0001, page_0002 and so on.
    std::snprintf(stem, sizeof stem, "dense/page_%04d", n);
    const std::string png = read_file(package / (std::string(stem) + ".png"));
    const std::string meta = read_file(package / (std::string(stem) + ".meta.json"));
    // The page metadata names the recoverable record that holds the exact text the page shows.
    const std::string rec_id = json_string(meta, "recoverable_id");
    ASSERT_FALSE(rec_id.empty()) << stem;
    const std::string exact = read_file(package / "recoverable" / (rec_id + ".txt"));
    const std::string record = read_file(package / "recoverable" / (rec_id + ".meta.json"));
    EXPECT_EQ(json_string(record, "original_text_sha256"), sha256_hex(exact)) << stem;
    EXPECT_EQ(json_string(record, "asset_id"), json_string(meta, "asset_id")) << stem;
    // The first 19 characters are "dense_" (6), the page's four digits taken from the stem (4),
    // "_" (1) and the first 8 hex digits of the text's digest (8); page 12 gives "dense_0012_"
    // followed by those 8 digits.
    EXPECT_EQ(json_string(meta, "asset_id").substr(0, 19),
              "dense_" + std::string(stem).substr(11, 4) + "_" + sha256_hex(exact).substr(0, 8))
        << stem;

    quarvel::testing::DecodedPng image;
    std::string why;
    ASSERT_TRUE(quarvel::testing::decode_png(png, image, why)) << stem << ": " << why;
    // Exactly these four chunks in this order, with no ancillary chunks between them.
    EXPECT_EQ(image.chunk_types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    expect_page_shows(image, display_text(exact), stem);

    // Every record must come back through the command line, and the returned text must match the
    // stored file byte for byte.
    const RunResult back = quarvel({"rehydrate", package.string(), rec_id, "--json"});
    ASSERT_EQ(back.exit_code, 0) << back.out;
    EXPECT_EQ(json_string(back.out, "text"), exact) << stem;
    EXPECT_EQ(json_string(back.out, "original_text_sha256"), sha256_hex(exact)) << stem;
  }
  // A PNG and its metadata per page, nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(package / "dense"), fs::directory_iterator{}),
            2 * pages);
}

TEST_F(DenseE2e, TamperedRecoverableTextIsCorruption) {
  const RunResult r = pack(write("minutes.md", long_english_document(40)), scratch_ / "out");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const fs::path package = json_string(r.out, "package_dir");
  std::vector<fs::path> records;
  // The folder holds both the .txt and the .meta.json file of each record; sorting makes the
  // choice of record the same every run.
  for (const auto& e : fs::directory_iterator(package / "recoverable")) records.push_back(e.path());
  ASSERT_FALSE(records.empty()) << r.out;
  std::sort(records.begin(), records.end());
  // Two stem() calls strip both extensions: "x.meta.json" becomes "x.meta" and then "x", while
  // "x.txt" becomes "x" after the first.
  const std::string rec_id = records.front().stem().stem().string();
  const fs::path text = package / "recoverable" / (rec_id + ".txt");
  std::string bytes = read_file(text);
  ASSERT_FALSE(bytes.empty());
  // Flipping the lowest bit of the middle byte keeps the length unchanged, so only the content
  // digest can reveal the change.
  bytes[bytes.size() / 2] ^= 0x01;
  write_file(text, bytes);
  const RunResult back = quarvel({"rehydrate", package.string(), rec_id, "--json"});
  // Exit code 4 with the rehydrate_corruption code, and the message names the record that failed
  // its check.
  EXPECT_EQ(back.exit_code, 4) << back.out;
  EXPECT_EQ(json_string(back.out, "code"), "rehydrate_corruption") << back.out;
  EXPECT_NE(back.out.find("integrity mismatch for " + rec_id), std::string::npos) << back.out;
}

TEST_F(DenseE2e, CyrillicDocumentGetsNoPage) {
  // Two-byte UTF-8 sequences, so none of the text falls in the ASCII range the letter glyphs
  // cover.
  std::string text = "# \xD0\x9F\xD1\x80\xD0\xBE\xD1\x82\xD0\xBE\xD0\xBA\xD0\xBE\xD0\xBB\n\n";
  for (int i = 0; i < 400; ++i) {
    text +=
        "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xB8\xD1\x82\xD0\xB5\xD1\x82 \xD1\x80\xD0\xB0\xD1\x81"
        "\xD1\x81\xD0\xBC\xD0\xBE\xD1\x82\xD1\x80\xD0\xB5\xD0\xBB \xD0\xBE\xD1\x82\xD1\x87"
        "\xD1\x91\xD1\x82. ";
    // A paragraph break after every 20th sentence gives 20 paragraphs from 400 sentences.
    if (i % 20 == 19) text += "\n\n";
  }
  const RunResult r = pack(write("ru.md", text), scratch_ / "out");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Compared as text, so a missing member ("") also fails.
  EXPECT_EQ(json_number(r.out, "dense_pages"), "0") << r.out;
  const fs::path package = json_string(r.out, "package_dir");
  // Neither folder is created when no page is made.
  EXPECT_FALSE(fs::exists(package / "dense"));
  EXPECT_FALSE(fs::exists(package / "recoverable"));
  // Nothing replaced: the reader reads document.md.
  EXPECT_EQ(json_number(r.out, "est_package_read_tokens"), json_number(r.out, "est_source_tokens"))
      << r.out;
}

// The same input packed twice into separate output folders must give identical packages.
TEST_F(DenseE2e, SameBuildInAFreshFolderIsByteIdentical) {
  const fs::path input = write("minutes.md", long_english_document(40));
  const RunResult a = pack(input, scratch_ / "a");
  const RunResult b = pack(input, scratch_ / "b");
  ASSERT_EQ(a.exit_code, 0) << a.out;
  ASSERT_EQ(b.exit_code, 0) << b.out;
  const auto first = tree(json_string(a.out, "package_dir"));
  const auto second = tree(json_string(b.out, "package_dir"));
  ASSERT_FALSE(first.empty());
  // At least one page image must be present, so the comparison covers the rendered PNGs and not
  // only text files.
  EXPECT_GT(std::count_if(first.begin(), first.end(),
                          [](const auto& f) { return f.first.ends_with(".png"); }),
            0);
  // Map equality compares every relative path and its full contents in both trees.
  EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace quarvel::e2e
