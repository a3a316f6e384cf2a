/*
 * Tests the low-level PDF syntax helpers on hand-written strings: keyword search, literal and hex
 * string decoding, number words, top-level dictionary lookup, indirect references and text-string
 * decoding to UTF-8. The scanning helpers take a start index, and the cases check both the decoded
 * bytes and whether the string was terminated.
 */
#include "pdf/pdf_syntax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quarvel::pdf {
namespace {

TEST(FindPdfKeyword, NeedsADelimiterOrTheEndAfterTheKeyword) {
  struct Case {
    std::string text;
    std::optional<std::size_t> expected;
  };
  // /Pages does not match /P because a letter follows it. A match needs the end, a space or a
  // delimiter such as ( [ or / after the keyword, so "/Px /P/Q" matches at 4.
  const std::vector<Case> cases = {
      {"/Producer (x) /Pages 2 0 R", std::nullopt},
      {"/Producer (x) /P -4", 14},
      {"/P(", 0},
      {"/P[", 0},
      {"ab /P", 3},
      {"/Px /P/Q", 4},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_pdf_keyword(c.text, "/P"), c.expected) << c.text;
  // The test at one position, as a backward search uses it.
  EXPECT_TRUE(is_pdf_keyword_at("x trailer<<", "trailer", 2));
  EXPECT_TRUE(is_pdf_keyword_at("x trailer", "trailer", 2));
  EXPECT_FALSE(is_pdf_keyword_at("x trailerX", "trailer", 2));
  // Position 1 is the space before "trailer", and position 8 is past the end of the seven-letter
  // text.
  EXPECT_FALSE(is_pdf_keyword_at("x trailer", "trailer", 1));
  EXPECT_FALSE(is_pdf_keyword_at("trailer", "trailer", 8));
}

TEST(LiteralString, DecodesNestingAndEveryEscape) {
  struct Case {
    std::string after_paren;
    std::string bytes;
    bool terminated;
  };
  // after_paren starts just after the opening parenthesis. Nested parentheses stay in the bytes,
  // and a backslash before a line end of any form joins the lines. An unknown escape keeps its
  // letter, and an octal value above 255 ends as 0xFF.
  const std::vector<Case> cases = {
      {"a(b)c) tail", "a(b)c", true},
      {"A\\)B)", "A)B", true},
      {"abc", "abc", false},
      {"\\053)", "+", true},  // octal, not the three digits
      {"souffl\\351)", "souffl\xE9", true},
      {"\\7x)", "\x07x", true},
      {"\\0053)", std::string("\x05", 1) + "3", true},  // at most three digits
      {"\\n\\r\\t\\b\\f\\(\\)\\\\)", "\n\r\t\b\f()\\", true},
      {"line\\\ncontinued)", "linecontinued", true},
      {"line\\\r\ncontinued)", "linecontinued", true},
      {"line\\\rcontinued)", "linecontinued", true},
      {"\\q)", "q", true},
      {"end\\", "end", false},  // a final backslash is dropped
      {"\\777)", "\xFF", true},
  };
  for (const Case& c : cases) {
    const DecodedString s = parse_pdf_literal_string(c.after_paren, 0);
    EXPECT_EQ(s.bytes, c.bytes) << c.after_paren;
    EXPECT_EQ(s.terminated, c.terminated) << c.after_paren;
  }
  // end is the index just past the closing parenthesis: starting at 1 in "(x) rest", it is 3.
  EXPECT_EQ(parse_pdf_literal_string("(x) rest", 1).end, 3u);
}

TEST(HexString, IgnoresSpaceAndPadsAnOddDigit) {
  // Spaces are skipped, letter case does not matter, and the odd final digit 6 is padded to 60,
  // the backquote.
  EXPECT_EQ(parse_pdf_hex_string("48 65 6c6C 6>", 0).bytes, "Hell`");
  EXPECT_FALSE(parse_pdf_hex_string("4865", 0).terminated);
}

TEST(PdfNumber, AcceptsDecimalWordsOnly) {
  struct Case {
    std::string word;
    std::optional<double> expected;
  };
  // Hex words, trailing letters, a lone sign or point, and a bare exponent are rejected. 1e400
  // overflows to infinity and 1e-400 underflows to 0.
  const std::vector<Case> cases = {
      {"12", 12},   {"-3.5", -3.5}, {"+.5", 0.5},        {"4.", 4},     {"1e3", 1000},
      {"-", {}},    {"", {}},       {".", {}},           {"1x", {}},    {"[4", {}},
      {"0x10", {}}, {"1e", {}},     {"1e400", INFINITY}, {"1e-400", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_pdf_number(c.word), c.expected) << c.word;
  EXPECT_TRUE(std::isnan(*parse_pdf_number("NaN")));
  EXPECT_EQ(*parse_pdf_number("-Infinity"), -INFINITY);
  // The list keeps the numbers and leaves the non-number word x out.
  EXPECT_EQ(parse_number_list(" 0 0\t595 842 x "), (std::vector<double>{0, 0, 595, 842}));
}

TEST(Dictionary, FindsTopLevelEntriesOnly) {
  const std::string dict =
      "<< /Resources << /Font << /Type /Font >> >> /Kids [ [1 2] (>>) <3E> ] "
      "/Type/Page /Contents 12 0 R /Note (a ) b) /Count 3 >> trailing";
  // Values come back as their raw text. Nested dictionaries, arrays, and strings holding >> are
  // skipped whole, and /Type/Page needs no space between the two names.
  EXPECT_EQ(dict_get(dict, "Type"), "/Page");
  EXPECT_EQ(dict_get(dict, "Contents"), "12 0 R");
  EXPECT_EQ(dict_get(dict, "Kids"), "[ [1 2] (>>) <3E> ]");
  EXPECT_EQ(dict_get(dict, "Count"), std::nullopt);  // the unbalanced string hides it
  EXPECT_EQ(dict_get("<< /A 1 /B 2 >>", "B"), "2");
  // The comment hides its /B 9, so the later /B 2 is the one found.
  EXPECT_EQ(dict_get("<< /A 1 % comment /B 9\n /B 2 >>", "B"), "2");
  EXPECT_EQ(dict_get("<< /A ", "A"), std::nullopt);
  EXPECT_EQ(dict_get("[ /A 1 ]", "A"), std::nullopt);
  // Leading space is skipped and the first balanced dictionary is returned, stopping before the
  // stream keyword.
  EXPECT_EQ(leading_dict("  << /A << /B 1 >> >>\nstream\nxx"), "<< /A << /B 1 >> >>");
}

TEST(Dictionary, DeepNestingIsCountedNotRecursed) {
  const std::string deep =
      "<< /A " + std::string(200000, '[') + std::string(200000, ']') + " /B 7 >>";
  // 200,000 nested brackets are matched by counting; left unclosed, they swallow /B.
  EXPECT_EQ(dict_get(deep, "B"), "7");
  EXPECT_EQ(dict_get("<< /A " + std::string(200000, '[') + " /B 7 >>", "B"), std::nullopt);
}

TEST(References, SingleAndArrays) {
  // A reference needs exactly a number, a generation and R. A missing R, or any word after it,
  // fails.
  EXPECT_EQ(parse_reference(" 12 0 R "), ObjectRef{12});
  EXPECT_EQ(parse_reference("12 0"), std::nullopt);
  EXPECT_EQ(parse_reference("12 0 R 4"), std::nullopt);
  EXPECT_EQ(parse_reference_array("[5 0 R 3 0 R]"),
            (std::vector<ObjectRef>{ObjectRef{5}, ObjectRef{3}}));
  EXPECT_EQ(parse_reference_array("[]"), std::vector<ObjectRef>{});
  // One bad element, or a nested array, rejects the whole array.
  EXPECT_EQ(parse_reference_array("[5 0 R 3 0]"), std::nullopt);
  EXPECT_EQ(parse_reference_array("[5 0 R [3 0 R]]"), std::nullopt);
}

TEST(TextString, Utf16AndPdfDocEncoding) {
  // FE FF marks UTF-16BE. 00 E4 becomes ä, and the surrogate pair D83D DE00 becomes one 4-byte
  // UTF-8 character. A lone high surrogate gives U+FFFD.
  EXPECT_EQ(decode_pdf_text_string(std::string("\xFE\xFF\x00Q\x00\xE4\xD8\x3D\xDE\x00", 10)),
            "Q\xC3\xA4\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_pdf_text_string(std::string("\xFE\xFF\xD8\x3D", 4)), "\xEF\xBF\xBD");
  // Without a mark, the bytes are read as PDFDocEncoding: E9 is é, 80 a bullet, 93 the fi ligature
  // and A0 the euro sign.
  EXPECT_EQ(decode_pdf_text_string("souffl\xE9"), "souffl\xC3\xA9");
  EXPECT_EQ(decode_pdf_text_string("\x80\x93\xA0"), "\xE2\x80\xA2\xEF\xAC\x81\xE2\x82\xAC");
  // EF BB BF marks UTF-8, and its invalid byte FF becomes U+FFFD.
  EXPECT_EQ(decode_pdf_text_string("\xEF\xBB\xBFz\xFF"), "z\xEF\xBF\xBD");
  // truncate_utf8 cuts at a byte limit without splitting a character. A limit of 2 bytes would end
  // inside é, so only a is kept.
  EXPECT_EQ(truncate_utf8("a\xC3\xA9", 2), "a");
  EXPECT_EQ(lossy_utf8("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quarvel::pdf
