/*
 * Checks the JSON writing side byte for byte. It covers string escaping, fixed-point point values
 * written as exact decimals, shortest round-trip doubles, plain integers and one-based page
 * numbers. It also covers two writers that build text in their public `out` buffer. PrettyWriter
 * indents by two spaces and tracks nesting in `level`. Each `begin_object` returns a state that
 * must be handed back to `end_pretty_json_object` to close that object. CompactWriter emits the
 * same structure with no whitespace, and both need `element()` before each array element.
 */
#include "model/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quarvel::model {
namespace {

// Appends into a fresh buffer, so the result is exactly what one call writes, quotes included.
std::string json_string(std::string_view text) {
  std::string out;
  write_json_string_buf(out, text);
  return out;
}

// Uses the same fresh-buffer pattern as `json_string`, so only the value's own text is compared.
std::string point(PointValue v) {
  std::string out;
  write_point_value_json_buf(out, v);
  return out;
}

TEST(JsonString, EscapesOnlyQuoteBackslashAndControlBytes) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"\x01", "\"\\u0001\""},
      {"\x0b", "\"\\u000b\""},
      {"\x1f", "\"\\u001f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      // Slash, DEL, non-ASCII and characters outside the BMP are copied raw.
      {"a/b", "\"a/b\""},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Bytes that are not valid UTF-8 are still copied unchanged.
      {"\xff\xfe", "\"\xff\xfe\""},
      {"x\ty\x01z", "\"x\\ty\\u0001z\""},
  };
  for (const Case& c : cases) {
    // Prints the input's size rather than the input itself, because the raw bytes may be
    // unprintable or invalid UTF-8.
    EXPECT_EQ(json_string(c.input), c.expected) << "input bytes: " << c.input.size();
  }
}

// The writer appends after what the buffer already holds and never clears it, which is what lets
// fields be composed in one string.
TEST(JsonString, AppendsToExistingBuffer) {
  std::string out = "x:";
  write_json_string_buf(out, "y");
  EXPECT_EQ(out, "x:\"y\"");
}

// PointValue counts thousandths, so 1500 gives 1.5 and -1 gives -0.001. Trailing zeros are dropped
// but one fractional digit always stays, so 20 gives 0.02 and 72000 gives 72.0. The limits show a
// 32-bit signed range reaching ±2147483.648.
TEST(PointValue, WrittenAsExactPlainDecimal) {
  struct Case {
    PointValue value;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0.0"},
      {1, "0.001"},
      {20, "0.02"},
      {100, "0.1"},
      {1500, "1.5"},
      {-250, "-0.25"},
      {-1500, "-1.5"},
      {-1, "-0.001"},
      {12345, "12.345"},
      {72000, "72.0"},
      {612000, "612.0"},
      {160500, "160.5"},
      {std::numeric_limits<PointValue>::max(), "2147483.647"},
      {std::numeric_limits<PointValue>::min(), "-2147483.648"},
  };
  for (const Case& c : cases) EXPECT_EQ(point(c.value), c.expected) << c.value;
}

// The wide loop steps by 9999991 over the whole range, about 430 samples, with an int64 counter so
// the last step past the maximum ends the loop instead of overflowing. The second loop checks
// every value from -3.000 to 3.000.
TEST(PointValue, MatchesShortestDoubleFormOfQuotient) {
  // The integer route must agree with the double route for every value; sample widely.
  for (std::int64_t v = std::numeric_limits<PointValue>::min();
       v <= std::numeric_limits<PointValue>::max(); v += 9999991) {
    const auto pv = static_cast<PointValue>(v);
    EXPECT_EQ(point(pv), format_f64_json(static_cast<double>(pv) / 1000.0)) << pv;
  }
  for (PointValue v = -3000; v <= 3000; ++v) {
    ASSERT_EQ(point(v), format_f64_json(static_cast<double>(v) / 1000.0)) << v;
  }
}

// Each value gets the shortest digits that round-trip. Decimal exponents from -5 to 15 are written
// plainly with at least one fractional digit, so 1e-5 gives `0.00001` and 1e15 gives
// `1000000000000000.0`. Outside that band exponent form is used, with `+` shown and no zero
// padding: 1e-6 gives `1e-6` and 1e16 gives `1e+16`. NaN and both infinities become `null`.
TEST(F64, ShortestRoundTripLaidOutByExponent) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.5, "-1.5"},
      {612.0, "612.0"},
      {100.0, "100.0"},
      {72000.0, "72000.0"},
      {12.345, "12.345"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {0.000025, "0.000025"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e20, "1e+20"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-1e300, "-1e+300"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f64_json(c.value), c.expected) << c.expected;
}

// Parsing each formatted text with strtod must give back the identical double, including thirds
// and values at the edge of the 53-bit mantissa.
TEST(F64, TextReadsBackToSameValue) {
  const double values[] = {1.0 / 3.0, 2.0 / 3.0, 1e-5 / 3.0, 9007199254740993.0, 4.35, 1e22, 5e-5};
  for (const double v : values) {
    const std::string text = format_f64_json(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

// Integers are written with no padding or sign on unsigned values. INT64_MIN is written in full,
// which a negate-then-print approach would overflow on.
TEST(Integers, DecimalWithoutPadding) {
  struct Case {
    std::uint64_t value;
    const char* expected;
  };
  const Case unsigned_cases[] = {
      {0, "0"},
      {7, "7"},
      {65535, "65535"},
      {4294967295u, "4294967295"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"}};
  for (const Case& c : unsigned_cases) {
    std::string out;
    write_u64_json_buf(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
  std::string out;
  write_i64_json_buf(out, -42);
  out += ' ';
  write_i64_json_buf(out, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out, "-42 -9223372036854775808");
}

// Adds one to the zero-based page number but stays at 4294967295 instead of wrapping to 0.
TEST(PageNo, WrittenOneBasedAndSaturating) {
  EXPECT_EQ(page_no_to_json(0), 1u);
  EXPECT_EQ(page_no_to_json(2), 3u);
  EXPECT_EQ(page_no_to_json(4294967294u), 4294967295u);
  EXPECT_EQ(page_no_to_json(4294967295u), 4294967295u);
}

// Each `begin_object` state goes back to its own `end_pretty_json_object`, and `element()`
// precedes each array element. After every container is closed, `level` is back to 0, which shows
// the opens and closes balanced.
TEST(PrettyWriter, LaysOutNestedContainers) {
  // A record with a text, an empty list, a list of one record and an empty map.
  PrettyWriter w;
  const auto root = w.begin_object();
  w.field_string("a", "x");
  w.field_string_list("b", {});
  w.key("c");
  const auto list = w.begin_array(true);
  w.element();
  const auto inner = w.begin_object();
  w.field_u64("d", 1);
  w.field_null("e");
  end_pretty_json_object(w, inner);
  w.end_array(list);
  w.field_string_map("f", {});
  end_pretty_json_object(w, root);
  EXPECT_EQ(w.out,
            "{\n"
            "  \"a\": \"x\",\n"
            "  \"b\": [],\n"
            "  \"c\": [\n"
            "    {\n"
            "      \"d\": 1,\n"
            "      \"e\": null\n"
            "    }\n"
            "  ],\n"
            "  \"f\": {}\n"
            "}");
  EXPECT_EQ(w.level, 0u);
}

// `begin_object(false)` returns Empty and already writes `{}`, so closing with that state appends
// nothing. `begin_object(true)` leaves the object open, but with no member it still closes on the
// same line.
TEST(PrettyWriter, EmptyContainersAtTopLevelAndClosingRule) {
  PrettyWriter w;
  const auto st = w.begin_object(false);
  EXPECT_EQ(st, PrettyObjectState::Empty);
  end_pretty_json_object(w, st);  // appends nothing
  EXPECT_EQ(w.out, "{}");
  EXPECT_EQ(w.level, 0u);

  // An object opened but given no member closes on the same line.
  PrettyWriter v;
  const auto open = v.begin_object(true);
  end_pretty_json_object(v, open);
  EXPECT_EQ(v.out, "{}");
  EXPECT_EQ(v.level, 0u);
}

// Absent optionals are written as `null` rather than skipped. Page 0 is written as 1 and point
// 1500 as 1.5. Doubles go through the shortest form, so 1e16 becomes `1e+16`. Enumerations use
// their lowercase wire names, and map members come out in key order whatever order they were given
// in.
TEST(PrettyWriter, MembersOfEveryValueType) {
  PrettyWriter w;
  const auto st = w.begin_object();
  w.field_opt_string("s", std::nullopt);
  w.field_opt_string("t", std::string("v"));
  w.field_bool("b", false);
  w.field_opt_u64("n", std::nullopt);
  w.field_i64("i", -3);
  w.field_f64("f", 1e16);
  w.field_page("p", 0);
  w.field_opt_page("q", std::nullopt);
  w.field_point("x", 1500);
  w.field_opt_point("y", std::nullopt);
  w.field_enum("risk", ExactnessRisk::Critical);
  w.field_enum_list("codes",
                    std::vector<ReasonCode>{ReasonCode::ContainsUrl, ReasonCode::ContainsHash});
  w.field_enum_list("none", std::vector<ReasonCode>{});
  w.field_string_map("m", {{"b", "2"}, {"a", "1"}});
  end_pretty_json_object(w, st);
  EXPECT_EQ(w.out,
            "{\n"
            "  \"s\": null,\n"
            "  \"t\": \"v\",\n"
            "  \"b\": false,\n"
            "  \"n\": null,\n"
            "  \"i\": -3,\n"
            "  \"f\": 1e+16,\n"
            "  \"p\": 1,\n"
            "  \"q\": null,\n"
            "  \"x\": 1.5,\n"
            "  \"y\": null,\n"
            "  \"risk\": \"critical\",\n"
            "  \"codes\": [\n"
            "    \"contains_url\",\n"
            "    \"contains_hash\"\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"m\": {\n"
            "    \"a\": \"1\",\n"
            "    \"b\": \"2\"\n"
            "  }\n"
            "}");
}

// Keys go through the same escaping as string values, so a quote and a line feed inside a key stay
// valid JSON.
TEST(PrettyWriter, KeysAreEscaped) {
  PrettyWriter w;
  const auto st = w.begin_object();
  w.field_u64("a\"b\n", 1);
  end_pretty_json_object(w, st);
  EXPECT_EQ(w.out, "{\n  \"a\\\"b\\n\": 1\n}");
}

// Keys are ordered by raw bytes: `B` (0x42) comes before `a` (0x61), `a` comes before its
// extension `ab`, and the two-byte é (0xc3 0xa9) comes last.
TEST(StringMap, KeysInAscendingByteOrderPrefixFirst) {
  PrettyWriter w;
  const auto st = w.begin_object();
  w.field_string_map("m", {{"\xc3\xa9", "hi"}, {"ab", "x"}, {"a", "y"}, {"B", "z"}});
  end_pretty_json_object(w, st);
  EXPECT_EQ(w.out,
            "{\n  \"m\": {\n    \"B\": \"z\",\n    \"a\": \"y\",\n    \"ab\": \"x\",\n"
            "    \"\xc3\xa9\": \"hi\"\n  }\n}");
}

// Unset optional members are still written, each as `null`, so the record always carries all four
// keys.
TEST(CompactWriter, OptionsRecordWithNothingSet) {
  CompactWriter w;
  w.begin_object();
  w.field_opt_string("task", std::nullopt);
  w.field_opt_string("model_profile_id", std::nullopt);
  w.field_opt_enum("chunk_preset", std::optional<ChunkPreset>{});
  w.field_opt_u64("budget", std::nullopt);
  w.end_object();
  EXPECT_EQ(w.out,
            "{\"task\":null,\"model_profile_id\":null,\"chunk_preset\":null,\"budget\":null}");
}

// `element()` is needed here too, before each array element, and the writer supplies the commas.
// `value_raw` inserts its text verbatim. Point 0 is written as `0.0`, and page 4294967295 stays at
// that value because of saturation.
TEST(CompactWriter, NestedValuesWithoutWhitespace) {
  CompactWriter w;
  w.begin_object();
  w.field_string("a", "x\ty");
  w.field_opt_enum("preset", std::optional<ChunkPreset>{ChunkPreset::Large});
  w.field_u64("budget", std::numeric_limits<std::uint64_t>::max());
  w.key("list");
  w.begin_array();
  w.element();
  w.begin_object();
  w.field_bool("ok", true);
  w.end_object();
  w.element();
  w.begin_array();
  w.end_array();
  w.element();
  w.value_f64(0.5);
  w.end_array();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.field_string_list("ids", {"a", "b"});
  w.field_string_map("m", {{"k", "v"}});
  w.field_enum_list("codes", std::vector<ReasonCode>{ReasonCode::Citation});
  w.field_i64("neg", -1);
  w.field_point("pt", 0);
  w.field_page("page", 4294967295u);
  w.key("raw");
  w.value_raw("{\"z\":1}");
  w.end_object();
  EXPECT_EQ(w.out,
            "{\"a\":\"x\\ty\",\"preset\":\"large\",\"budget\":18446744073709551615,"
            "\"list\":[{\"ok\":true},[],0.5],\"empty\":{},\"ids\":[\"a\",\"b\"],"
            "\"m\":{\"k\":\"v\"},\"codes\":[\"citation\"],\"neg\":-1,\"pt\":0.0,"
            "\"page\":4294967295,\"raw\":{\"z\":1}}");
}

// Leaving a member out is done by not calling its field method, and no stray comma is left behind.
TEST(CompactWriter, MembersMayBeLeftOut) {
  CompactWriter w;
  w.begin_object();
  const std::optional<std::string> absent;
  if (absent) w.field_string("skipped", *absent);
  w.field_string("kept", "v");
  w.end_object();
  EXPECT_EQ(w.out, "{\"kept\":\"v\"}");
}

}  // namespace
}  // namespace quarvel::model
