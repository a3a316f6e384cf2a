#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "model/record_write.h"
#include "model/records.h"

namespace quarvel::model {
namespace {

// A chain of `depth` items below `root`, each the only child of the one above.
ListItem chain(int depth) {
  ListItem root("t", "m");
  ListItem* cur = &root;
  for (int i = 0; i < depth; ++i) {
    cur->children.emplace_back("t", "m");
    cur = &cur->children.back();
  }
  return root;
}

// Runs `fn` on a thread with a deliberately small stack, so that a walk that recurses once per
// level crashes here instead of passing on the default 8 MB.
void run_with_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
  pthread_t thread;
  auto* heap_fn = new std::function<void()>(fn);
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* f = static_cast<std::function<void()>*>(arg);
                  (*f)();
                  delete f;
                  return nullptr;
                },
                heap_fn),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ListItem, DestroysVeryDeepTreeWithoutRecursing) {
  ListItem root;
  ListItem* cur = &root;
  for (int i = 0; i < 200000; ++i) {
    cur->children.emplace_back("t", "m");
    cur = &cur->children.back();
  }
  // Leaving scope must not overflow the stack.
}

TEST(ListItem, CopiesAndComparesVeryDeepTreeWithoutRecursing) {
  bool equal_after_copy = false;
  bool differs_at_bottom = false;
  run_with_small_stack([&] {
    const ListItem original = chain(100000);
    ListItem copy = original;
    equal_after_copy = copy == original;
    ListItem* cur = &copy;
    while (!cur->children.empty()) cur = &cur->children.front();
    cur->markdown = "changed";
    differs_at_bottom = !(copy == original);
    ListItem assigned;
    assigned = original;
    equal_after_copy = equal_after_copy && assigned == original;
  });
  EXPECT_TRUE(equal_after_copy);
  EXPECT_TRUE(differs_at_bottom);
}

TEST(ListItem, CopyKeepsShapeAndOrder) {
  ListItem tree("a", "A",
                {ListItem("b", "B", {ListItem("c", "C"), ListItem("d", "D")}), ListItem("e", "E")});
  const ListItem copy = tree;
  EXPECT_EQ(copy, tree);
  ASSERT_EQ(copy.children.size(), 2u);
  EXPECT_EQ(copy.children[0].children[1].text, "d");
  EXPECT_EQ(copy.children[1].markdown, "E");
  // Same texts in another shape are not equal.
  const ListItem flat(
      "a", "A", {ListItem("b", "B"), ListItem("c", "C"), ListItem("d", "D"), ListItem("e", "E")});
  EXPECT_FALSE(flat == tree);
  // Assigning a subtree of itself to an item is safe.
  tree = tree.children[0];
  EXPECT_EQ(tree.text, "b");
  EXPECT_EQ(tree.children.size(), 2u);
}

TEST(ListItem, WritesDeeplyNestedListWithoutRecursing) {
  // The pretty text of n nested items grows with n squared (indentation), so the depth is
  // modest; the small stack is what would catch a recursive writer.
  constexpr int kDepth = 1500;
  std::string text;
  run_with_small_stack([&] {
    const ListItem root = chain(kDepth);
    PrettyWriter w;
    write_list_item_json_pretty(w, root);
    text = std::move(w.out);
  });
  // Each of the kDepth + 1 items writes its three members; the innermost has no children.
  std::size_t objects = 0;
  for (std::size_t pos = text.find("\"children\": ["); pos != std::string::npos;
       pos = text.find("\"children\": [", pos + 1)) {
    ++objects;
  }
  EXPECT_EQ(objects, static_cast<std::size_t>(kDepth + 1));
  EXPECT_EQ(text.rfind("{\n  \"text\": \"t\",\n  \"markdown\": \"m\",\n  \"children\": [\n", 0),
            0u);
  EXPECT_NE(text.find("\"children\": []\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n    }\n  ]\n}"));
  EXPECT_EQ(text.back(), '}');
}

TEST(ListItem, SiblingsAfterNestedChildrenKeepTheirPlace) {
  const ListItem tree("a", "a", {ListItem("b", "b", {ListItem("c", "c")}), ListItem("d", "d")});
  PrettyWriter w;
  write_list_item_json_pretty(w, tree);
  EXPECT_EQ(w.out,
            "{\n"
            "  \"text\": \"a\",\n"
            "  \"markdown\": \"a\",\n"
            "  \"children\": [\n"
            "    {\n"
            "      \"text\": \"b\",\n"
            "      \"markdown\": \"b\",\n"
            "      \"children\": [\n"
            "        {\n"
            "          \"text\": \"c\",\n"
            "          \"markdown\": \"c\",\n"
            "          \"children\": []\n"
            "        }\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"text\": \"d\",\n"
            "      \"markdown\": \"d\",\n"
            "      \"children\": []\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(w.level, 0u);
}

}  // namespace
}  // namespace quarvel::model
