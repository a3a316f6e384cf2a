// The buffered JSON value: what the reader builds, repeated keys, member lookup, and teardown of
// deep values without recursion.
#include "model/buffered.h"

#include <gtest/gtest.h>

#include <string>

#include "model/json_read.h"

namespace quarvel::model {
namespace {

using K = BufferedContent::Kind;

// Members keep document order, duplicates included, so object has four entries. Integers read as
// U64 when non-negative and as I64 when negative, and a fraction reads as F64. find on a
// non-object gives nullptr rather than failing.
TEST(BufferedContent, ReadsEveryKindInDocumentOrder) {
  auto v = read_json_value(
      "{\"z\": null, \"a\": [true, false, 1, -2, 2.5, \"s\"], \"m\": {}, \"z\": {\"k\": []}}\n");
  ASSERT_TRUE(v) << v.error().display();
  ASSERT_EQ(v->kind, K::Object);
  ASSERT_EQ(v->object.size(), 4u);
  EXPECT_EQ(v->object[0].key, "z");
  EXPECT_TRUE(v->object[0].value.is_null());
  EXPECT_EQ(v->object[1].key, "a");
  const auto& a = v->object[1].value.array;
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], BufferedContent::from_bool(true));
  EXPECT_EQ(a[1], BufferedContent::from_bool(false));
  EXPECT_EQ(a[2], BufferedContent::from_u64(1));
  EXPECT_EQ(a[3], BufferedContent::from_i64(-2));
  EXPECT_EQ(a[4], BufferedContent::from_f64(2.5));
  EXPECT_EQ(a[5], BufferedContent::from_string("s"));
  EXPECT_EQ(v->object[2].value, BufferedContent::from_object({}));
  // Both members named "z" are kept; a lookup finds the later one.
  EXPECT_EQ(v->object[3].key, "z");
  ASSERT_NE(v->find("z"), nullptr);
  EXPECT_EQ(v->find("z")->kind, K::Object);
  EXPECT_NE(v->find("z")->find("k"), nullptr);
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(a[0].find("z"), nullptr);
}

TEST(BufferedContent, KeysAreComparedAfterUnescaping) {
  // The first key is spelled with an escape. Once unescaped, both keys equal "method", so lookup
  // treats them as duplicates and returns the later value.
  auto v = read_json_value("{\"m\\u0065thod\": \"tools/call\", \"method\": \"initialize\"}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->object[0].key, "method");
  EXPECT_EQ(v->find("method")->string, "initialize");
}

TEST(BufferedContent, NumbersKeepTheirClass) {
  EXPECT_EQ(BufferedContent::from_i64(5).kind, K::U64);
  EXPECT_EQ(BufferedContent::from_i64(-5).kind, K::I64);
  EXPECT_NE(BufferedContent::from_u64(1), BufferedContent::from_f64(1.0));
  EXPECT_EQ(read_json_value("1.0")->kind, K::F64);
  EXPECT_EQ(read_json_value("-0")->number().kind, JsonNumber::Kind::F64);
  EXPECT_EQ(describe_content(*read_json_value("-0")), "floating point `-0.0`");
  EXPECT_EQ(describe_content(*read_json_value("[]")), "sequence");
  EXPECT_EQ(describe_content(*read_json_value("{}")), "map");
  EXPECT_EQ(describe_content(*read_json_value("\"a\\u0001\"")), "string \"a\\u{1}\"");
}

TEST(BufferedContent, CopiesCompareEqualAndStayIndependent) {
  // The copy is deep: editing a string three levels down changes only the copy, and moving the
  // copy carries the edit along.
  auto v = read_json_value("{\"a\": [1, {\"b\": \"c\"}], \"d\": null}");
  ASSERT_TRUE(v);
  BufferedContent copy = *v;
  EXPECT_EQ(copy, *v);
  copy.object[0].value.array[1].object[0].value.string = "changed";
  EXPECT_NE(copy, *v);
  EXPECT_EQ(v->find("a")->array[1].find("b")->string, "c");
  BufferedContent moved = std::move(copy);
  EXPECT_EQ(moved.find("a")->array[1].find("b")->string, "changed");
}

TEST(BufferedContent, DeepValuesAreTornDownWithoutRecursion) {
  // Values built by hand are not bound by the reader's budget.
  BufferedContent root = BufferedContent::from_array({});
  BufferedContent* tip = &root;
  // Each step nests one level deeper, alternating array and object, for 300,000 levels. tip always
  // points at the innermost value, and only the innermost container is ever appended to, so
  // earlier pointers stay valid.
  for (int i = 0; i < 300'000; ++i) {
    if (i % 2 == 0) {
      tip->array.push_back(BufferedContent::from_object({}));
      tip = &tip->array.back();
    } else {
      tip->kind = K::Object;
      tip->object.push_back(BufferedMember{"k", BufferedContent::from_array({})});
      tip = &tip->object.back().value;
    }
  }
  root = BufferedContent::null();  // the old tree dies here
  EXPECT_TRUE(root.is_null());
}

TEST(BufferedContent, ReaderRefusesDepthBeyondItsBudget) {
  std::string deep;
  // Each repetition opens two containers in six characters. The 128th bracket is the '[' of the
  // 64th repetition, which ends at offset 63*6+6 = 384, so depth 128 is the first level refused.
  for (int i = 0; i < 127; ++i) deep += "{\"a\":[";
  auto v = read_json_value(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "recursion limit exceeded");
  EXPECT_EQ(v.error().column, 63u * 6 + 6);  // just after the 128th opening bracket
}

}  // namespace
}  // namespace quarvel::model
