// Depth-first walks over an MdTree subtree with enter and exit callbacks, driven by the tree's
// own parent and sibling links so that no input depth can exhaust the stack.
#pragma once

#include "md/md_tree.h"

namespace quarvel::md {

// Calls enter(id) for every node of the subtree of `root` in document order and exit(id) once
// its children are done. With include_root false, `root` itself gets neither call.
template <typename Enter, typename Exit>
void walk_subtree(const MdTree& tree, NodeId root, bool include_root, Enter&& enter, Exit&& exit) {
  NodeId cur = root;
  if (!include_root) {
    cur = tree[root].first_child;
    if (cur == kNoNode) return;
  }
  for (;;) {
    enter(cur);
    if (tree[cur].first_child != kNoNode) {
      cur = tree[cur].first_child;
      continue;
    }
    for (;;) {
      if (cur == root) {
        if (include_root) exit(cur);
        return;
      }
      exit(cur);
      if (tree[cur].next_sibling != kNoNode) {
        cur = tree[cur].next_sibling;
        break;
      }
      cur = tree[cur].parent;
    }
  }
}

}  // namespace quarvel::md
