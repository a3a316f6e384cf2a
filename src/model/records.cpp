#include "model/records.h"

#include <utility>

namespace quarvel::model {

ListItem::~ListItem() {
  // Move every grandchild list onto one explicit stack before the children die, so that no
  // destructor call ever sees a child that still has children of its own.
  if (children.empty()) return;
  std::vector<ListItem> pending = std::move(children);
  while (!pending.empty()) {
    ListItem item = std::move(pending.back());
    pending.pop_back();
    for (ListItem& child : item.children) pending.push_back(std::move(child));
    item.children.clear();
  }
}

}  // namespace quarvel::model
