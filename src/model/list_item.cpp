#include <utility>
#include <vector>

#include "model/records.h"

namespace quarvel::model {

ListItem::ListItem(const ListItem& other) : text(other.text), markdown(other.markdown) {
  // Each step copies one item's children without their own children, then queues the pairs;
  // a child's address stays put because its parent's vector is complete before it is queued.
  std::vector<std::pair<const ListItem*, ListItem*>> pending{{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->children.reserve(from->children.size());
    for (const ListItem& child : from->children)
      to->children.emplace_back(child.text, child.markdown);
    for (std::size_t i = 0; i < from->children.size(); ++i) {
      if (!from->children[i].children.empty()) {
        pending.emplace_back(&from->children[i], &to->children[i]);
      }
    }
  }
}

ListItem& ListItem::operator=(const ListItem& other) {
  // Copy first: `other` may live inside this item's own subtree.
  if (this != &other) *this = ListItem(other);
  return *this;
}

bool ListItem::operator==(const ListItem& other) const {
  std::vector<std::pair<const ListItem*, const ListItem*>> pending{{this, &other}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a->text != b->text || a->markdown != b->markdown ||
        a->children.size() != b->children.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a->children.size(); ++i) {
      pending.emplace_back(&a->children[i], &b->children[i]);
    }
  }
  return true;
}

}  // namespace quarvel::model
