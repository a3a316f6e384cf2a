/*
 * Table tests for `check_safe_relative_path`. Accepted keys come back normalised, with repeated
 * slashes, inner or trailing "." segments and a trailing slash removed, and `key()` and `path()`
 * agree. Rejected keys include empty, absolute, any ".." segment, a leading "./", a lone "." and
 * an embedded NUL, and the error keeps the key exactly as given.
 */
#include "package/safe_path.h"

#include <gtest/gtest.h>

namespace quarvel::package {
namespace {

TEST(SafeRelativePath, AcceptsPlainKeys) {
  struct Case {
    std::string_view key;
    std::string_view normalised;
  };
  // "a/./b" is accepted but "./x" is rejected, so a "." segment is only refused in first position.
  // Names such as "..b" and "c.." are ordinary names.
  const Case cases[] = {
      {"document.md", "document.md"},
      {"rag/chunks.json", "rag/chunks.json"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/", "a/b"},
      {"a/.", "a"},
      {".hidden", ".hidden"},
      {"a/..b/c..", "a/..b/c.."},
      {"recoverable/rec_0a1b2c3d.txt", "recoverable/rec_0a1b2c3d.txt"},
  };
  for (const Case& c : cases) {
    auto r = check_safe_relative_path(c.key);
    ASSERT_TRUE(r.ok()) << c.key;
    EXPECT_EQ(r->key(), c.normalised) << c.key;
    EXPECT_EQ(r->path().generic_string(), c.normalised) << c.key;
  }
}

TEST(SafeRelativePath, RejectsKeysThatLeaveThePackage) {
  // "a/.." is refused even though it would normalise to an empty key inside the package; any ".."
  // segment fails.
  const std::string_view keys[] = {"",
                                   "/x",
                                   "../x",
                                   "./x",
                                   "a/../b",
                                   "..",
                                   ".",
                                   "//x",
                                   "a/..",
                                   "./",
                                   std::string_view("a\0b", 3),
                                   "/",
                                   "./a/b"};
  for (std::string_view key : keys) {
    auto r = check_safe_relative_path(key);
    ASSERT_FALSE(r.ok()) << key;
    // The error holds the original key, not a normalised one, so callers can report exactly what
    // was asked.
    EXPECT_EQ(r.error().key, key);
  }
}

}  // namespace
}  // namespace quarvel::package
