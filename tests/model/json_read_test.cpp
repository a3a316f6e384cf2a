// The strict reader's syntax: every fixed message with its line and column, number classes,
// unsigned ranges, enumerations and the record framework's object and array forms.
#include "model/json_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quarvel::model {
namespace {

std::string value_error(std::string_view text) {
  auto value = read_json_value(text);
  return value ? std::string("ok") : value.error().display();
}

TEST(JsonReadSyntax, EveryFixedMessageWithItsPosition) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"nxll", "expected ident at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e309", "number out of range at line 1 column 8"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
      // Lines count line feeds before the offset; columns count bytes after the last one.
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {"[1,\r\n\t2 3]", "expected `,` or `]` at line 2 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error(c.text), c.expected) << c.text;
}

TEST(JsonReadSyntax, AcceptsWhitespaceAndTheFinalLineFeedOnly) {
  EXPECT_EQ(value_error(" \t\r\n[ 1 , { \"a\" : null } ]\n"), "ok");
  EXPECT_EQ(value_error("\xef\xbb\xbf{}"), "expected value at line 1 column 1");  // no BOM
  EXPECT_EQ(value_error("{} // c"), "trailing characters at line 1 column 4");
  EXPECT_EQ(value_error("\f1"), "expected value at line 1 column 1");
}

TEST(JsonReadSyntax, NestsAtMost127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(value_error(ok), "ok");
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  EXPECT_EQ(value_error(objects + "1" + std::string(127, '}')), "ok");
  EXPECT_EQ(value_error(objects + "{}" + std::string(127, '}')),
            "recursion limit exceeded at line 1 column " + std::to_string(objects.size() + 1));
  // Far deeper input fails at the same place instead of exhausting the stack.
  EXPECT_EQ(value_error(std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReadStrings, DecodesEscapesAndKeepsRawUtf8) {
  auto v = read_json_value(
      "\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u00e9\\u20AC \\ud83d\\ude00 \xc3\xa9 \x7f\"");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->string, "q\" b\\ s/ \b\f\n\r\t \xc3\xa9\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9 \x7f");
  auto zero = read_json_value("\"a\\u0000b\"");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->string, std::string("a\0b", 3));
}

TEST(JsonReadNumbers, ClassifiesIntegersAndFloatingPointNumbers) {
  using K = BufferedContent::Kind;
  struct Case {
    const char* text;
    K kind;
    double value;
  };
  const Case cases[] = {
      {"0", K::U64, 0},
      {"7", K::U64, 7},
      {"18446744073709551615", K::U64, 18446744073709551615.0},
      {"18446744073709551616", K::F64, 18446744073709551616.0},
      {"-1", K::I64, -1},
      {"-9223372036854775808", K::I64, -9223372036854775808.0},
      {"-9223372036854775809", K::F64, -9223372036854775809.0},
      {"-0", K::F64, -0.0},
      {"1.0", K::F64, 1.0},
      {"1e3", K::F64, 1000.0},
      {"1E+3", K::F64, 1000.0},
      {"25e-1", K::F64, 2.5},
      {"0.1", K::F64, 0.1},
      {"1e-400", K::F64, 0.0},
      {"-1e-400", K::F64, -0.0},
      {"4.9e-324", K::F64, 4.9e-324},
  };
  for (const Case& c : cases) {
    auto v = read_json_value(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().display();
    EXPECT_EQ(v->kind, c.kind) << c.text;
    EXPECT_EQ(v->number().as_double(), c.value) << c.text;
    EXPECT_EQ(std::signbit(v->number().as_double()), std::signbit(c.value)) << c.text;
  }
  EXPECT_EQ(read_json_value("18446744073709551615")->u64, 18446744073709551615u);
  EXPECT_EQ(read_json_value("-9223372036854775808")->i64, INT64_MIN);
}

template <typename F>
std::string read_error(std::string_view text, F&& read) {
  JsonReader r(text);
  auto value = read(r);
  if (!value) return value.error().display();
  auto end = r.finish();
  return end ? "ok" : end.error().display();
}

TEST(JsonReadUnsigned, RangesAndNumberClasses) {
  struct Case {
    const char* text;
    std::string u8;
    std::string u16;
    std::string u32;
  };
  const Case cases[] = {
      {"0", "ok", "ok", "ok"},
      {"255", "ok", "ok", "ok"},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 3", "ok", "ok"},
      {"65536", "invalid value: integer `65536`, expected u8 at line 1 column 5",
       "invalid value: integer `65536`, expected u16 at line 1 column 5", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u8 at line 1 column 10",
       "invalid value: integer `4294967296`, expected u16 at line 1 column 10",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2",
       "invalid value: integer `-1`, expected u16 at line 1 column 2",
       "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected u8 at line 1 column 3",
       "invalid type: floating point `1.0`, expected u16 at line 1 column 3",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {" 1e2", "invalid type: floating point `100.0`, expected u8 at line 1 column 4", "", ""},
      {"-0", "invalid type: floating point `-0.0`, expected u8 at line 1 column 2", "", ""},
      {"1e20", "invalid type: floating point `1e+20`, expected u8 at line 1 column 4", "", ""},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u8 at line 1 column 20", "",
       ""},
      {"\"7\"", "invalid type: string \"7\", expected u8 at line 1 column 3", "", ""},
      {"null", "invalid type: null, expected u8 at line 1 column 4", "", ""},
      {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4", "", ""},
      {"[1]", "invalid type: sequence, expected u8 at line 1 column 0", "", ""},
      {" {}", "invalid type: map, expected u8 at line 1 column 1", "", ""},
      {"", "EOF while parsing a value at line 1 column 0", "", ""},
      {"7 ,", "trailing characters at line 1 column 3", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, [](JsonReader& r) { return r.read_u8(); }), c.u8) << c.text;
    if (!c.u16.empty()) {
      EXPECT_EQ(read_error(c.text, [](JsonReader& r) { return r.read_u16(); }), c.u16) << c.text;
      EXPECT_EQ(read_error(c.text, [](JsonReader& r) { return r.read_u32(); }), c.u32) << c.text;
    }
  }
  JsonReader big("18446744073709551615");
  EXPECT_EQ(*big.read_u64(), 18446744073709551615u);
}

TEST(JsonReadValues, StringsBooleansAndDescriptionsOfWhatWasFound) {
  auto str = [](std::string_view t) {
    return read_error(t, [](JsonReader& r) { return r.read_string(); });
  };
  auto boolean = [](std::string_view t) {
    return read_error(t, [](JsonReader& r) { return r.read_bool(); });
  };
  EXPECT_EQ(str("\"\""), "ok");
  EXPECT_EQ(str("null"), "invalid type: null, expected a string at line 1 column 4");
  EXPECT_EQ(str("1.5"), "invalid type: floating point `1.5`, expected a string at line 1 column 3");
  EXPECT_EQ(str("-7"), "invalid type: integer `-7`, expected a string at line 1 column 2");
  EXPECT_EQ(str("false"), "invalid type: boolean `false`, expected a string at line 1 column 5");
  EXPECT_EQ(boolean("true"), "ok");
  EXPECT_EQ(boolean("tru e"), "expected ident at line 1 column 4");
  EXPECT_EQ(boolean("\"true\""),
            "invalid type: string \"true\", expected a boolean at line 1 column 6");
  EXPECT_EQ(boolean("\"a\\\"b\\n\""),
            "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 8");
  EXPECT_EQ(boolean("0.00001"),
            "invalid type: floating point `0.00001`, expected a boolean at line 1 column 7");
  EXPECT_EQ(boolean("1.25e-7"),
            "invalid type: floating point `1.25e-7`, expected a boolean at line 1 column 7");
}

TEST(JsonReadEnumerations, StringAndOneMemberObjectForms) {
  auto risk = [](std::string_view t) {
    JsonReader r(t);
    auto v = r.read_enum<ExactnessRisk>();
    if (!v) return v.error().display();
    if (auto end = r.finish(); !end) return end.error().display();
    return std::string(wire_name(*v));
  };
  const std::string names = "expected one of `low`, `medium`, `high`, `critical`";
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"\"low\"", "low"},
      {"{\"low\":null}", "low"},
      {" { \"critical\" \n:\tnull } ", "critical"},
      {"\"Low\"", "unknown variant `Low`, " + names + " at line 1 column 5"},
      {"\" low\"", "unknown variant ` low`, " + names + " at line 1 column 6"},
      {"\"LOW\"", "unknown variant `LOW`, " + names + " at line 1 column 5"},
      {"\"critical \"", "unknown variant `critical `, " + names + " at line 1 column 11"},
      {"{\"Low\":null}", "unknown variant `Low`, " + names + " at line 1 column 6"},
      {"{}", "expected value at line 1 column 2"},
      {"{\"low\":null,\"high\":null}", "expected value at line 1 column 12"},
      {"{\"low\":{}}", "invalid type: map, expected unit at line 1 column 7"},
      {"{\"low\":1}", "invalid type: integer `1`, expected unit at line 1 column 8"},
      {"{\"low\":nul}", "expected ident at line 1 column 11"},
      {"{\"low\":", "EOF while parsing a value at line 1 column 7"},
      {"{\"low\" null}", "expected `:` at line 1 column 8"},
      {"{\"low\":null", "EOF while parsing an object at line 1 column 11"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:null}", "key must be a string at line 1 column 2"},
      {"0", "expected value at line 1 column 1"},
      {"true", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[\"low\"]", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(risk(c.text), c.expected) << c.text;

  JsonReader display("\"VisionIngest\"");
  auto profile = display.read_enum<Profile>();
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().message,
            "unknown variant `VisionIngest`, expected one of `markdown_canonical`, "
            "`prompt_sharp`, `prompt_light`, `rag_package`, `vision_ingest`, `audit_package`");
  EXPECT_EQ(from_wire_name<Severity>("warning").value(), Severity::Warning);
  EXPECT_EQ(from_wire_name<Severity>("Warning").error().message,
            "unknown variant `Warning`, expected one of `info`, `warning`, `error`");
}

TEST(JsonReadEnumerations, ObjectFormTakesOneLevelOfTheBudget) {
  std::string text;
  for (int i = 0; i < 127; ++i) text += "[";
  text += "{\"low\":null}";
  JsonReader r(text);
  for (int i = 0; i < 127; ++i) {
    bool first = true;
    ASSERT_TRUE(r.peek_non_ws() == '[' && r.enter_container());
    ASSERT_TRUE(*r.next_element(first));
  }
  auto v = r.read_enum<ExactnessRisk>();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReadLists, SequencesMapsAndTheirErrors) {
  auto list = [](std::string_view t) {
    return read_error(t, [](JsonReader& r) { return r.read_string_list(); });
  };
  EXPECT_EQ(list("[]"), "ok");
  EXPECT_EQ(list("[\"a\", \"b\"]"), "ok");
  EXPECT_EQ(list("null"), "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(list("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(list("[\"a\",]"), "trailing comma at line 1 column 6");
  EXPECT_EQ(list("[\"a\" \"b\"]"), "expected `,` or `]` at line 1 column 6");
  EXPECT_EQ(list("[\"a\", 1]"), "invalid type: integer `1`, expected a string at line 1 column 7");

  JsonReader r("{\"b\": \"1\", \"a\": \"2\", \"b\": \"3\"}");
  auto map = r.read_string_map();
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
  auto smap = [](std::string_view t) {
    return read_error(t, [](JsonReader& r) { return r.read_string_map(); });
  };
  EXPECT_EQ(smap("{}"), "ok");
  EXPECT_EQ(smap("[]"), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(smap("{\"a\": 1}"), "invalid type: integer `1`, expected a string at line 1 column 7");
}

// A small record read through the framework the way every library reads its records.
struct Range {
  std::uint32_t start = 0;
  std::optional<std::uint32_t> end;
  std::vector<std::string> tags;
};

constexpr RecordFields<3> kRangeFields(
    {{{"start"}, {"end", FieldPresence::Optional}, {"tags", FieldPresence::Defaulted}}});

JsonResult<Range> read_range(JsonReader& r) {
  Range out;
  auto done = r.read_record(kRangeFields.shape("struct Range"), [&](std::size_t field) {
    if (field == 0) return assign(r.read_u32(), out.start);
    if (field == 1) return assign(r.read_null_or([&] { return r.read_u32(); }), out.end);
    return assign(r.read_string_list(), out.tags);
  });
  if (!done) return make_err(std::move(done).error());
  return out;
}

TEST(JsonReadRecords, ObjectAndArrayFormsWithTheirMessagesAndPositions) {
  auto range = [](std::string_view t) { return read_error(t, read_range); };
  const std::string fields = "expected one of `start`, `end`, `tags`";
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"{\"start\": 1}", "ok"},
      {"{\"tags\": [], \"end\": null, \"start\": 1}", "ok"},
      {"[1, 2]", "ok"},
      {"[1, null, [\"x\"]]", "ok"},
      // An unknown or repeated key: just after the key and the whitespace that follows it.
      {"{\"start\": 1, \"x\" : 2}", "unknown field `x`, " + fields + " at line 1 column 17"},
      {"{\"start\": 1, \"start\": 1}", "duplicate field `start` at line 1 column 20"},
      {"{\"end\": null, \"end\": null}", "duplicate field `end` at line 1 column 19"},
      {"{\"start\": 1, \"start\": [}", "duplicate field `start` at line 1 column 20"},
      // A missing member: just after the closing brace.
      {"{}", "missing field `start` at line 1 column 2"},
      {"{\"end\": 5 }\n", "missing field `start` at line 1 column 11"},
      // A value of the wrong type: after a literal, before an array or object.
      {"{\"start\": \"1\"}", "invalid type: string \"1\", expected u32 at line 1 column 13"},
      {"{\"start\": [1]}", "invalid type: sequence, expected u32 at line 1 column 10"},
      {"{\"start\": 1, \"tags\": null}",
       "invalid type: null, expected a sequence at line 1 column 25"},
      // The array form.
      {"[]", "invalid length 0, expected struct Range with 3 elements at line 1 column 2"},
      {"[1]", "invalid length 1, expected struct Range with 3 elements at line 1 column 3"},
      {"[1, 2, [], 4]", "trailing characters at line 1 column 12"},
      {"[1, 2, [],]", "trailing comma at line 1 column 11"},
      {"[1, 2,]", "trailing comma at line 1 column 7"},
      {"[1, 2, []", "EOF while parsing a list at line 1 column 9"},
      // Anything else.
      {"null", "invalid type: null, expected struct Range at line 1 column 4"},
      {"\"r\"", "invalid type: string \"r\", expected struct Range at line 1 column 3"},
      {"7", "invalid type: integer `7`, expected struct Range at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"start\": 1}\n{}", "trailing characters at line 2 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(range(c.text), c.expected) << c.text;

  JsonReader r("[4, null]");
  auto v = read_range(r);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->start, 4u);
  EXPECT_FALSE(v->end);
  EXPECT_TRUE(v->tags.empty());
}

TEST(JsonReadRecords, ListRuleOfExpectedNames) {
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"a", "b"};
  const std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(unknown_field_error("x", one).message, "unknown field `x`, expected `a`");
  EXPECT_EQ(unknown_field_error("x", two).message, "unknown field `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_field_error("x", three).message,
            "unknown field `x`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(unknown_field_error("x", {}).message, "unknown field `x`, there are no fields");
  EXPECT_EQ(record_length_text("struct X", 1), "struct X with 1 element");
  EXPECT_EQ(elements_in_sequence_text(1), "1 element in sequence");
  EXPECT_EQ(elements_in_sequence_text(0), "0 elements in sequence");
}

TEST(JsonReadErrors, DisplayWithAndWithoutPosition) {
  EXPECT_EQ((JsonError{"m", 2, 5}).display(), "m at line 2 column 5");
  EXPECT_EQ((JsonError{"m", 0, 0}).display(), "m");
}

}  // namespace
}  // namespace quarvel::model
