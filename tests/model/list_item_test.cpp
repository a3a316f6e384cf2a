#include <gtest/gtest.h>

#include "model/records.h"

namespace quarvel::model {
namespace {

TEST(ListItem, DestroysVeryDeepTreeWithoutRecursing) {
  ListItem root;
  ListItem* cur = &root;
  for (int i = 0; i < 200000; ++i) {
    cur->children.emplace_back("t", "m");
    cur = &cur->children.back();
  }
  // Leaving scope must not overflow the stack.
}

}  // namespace
}  // namespace quarvel::model
