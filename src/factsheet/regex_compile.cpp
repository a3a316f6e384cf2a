// Turns syntax trees into one instruction list and computes its alphabet of unit classes.
// Fragments are built bottom-up in node order with targets relative to their own start, so a
// counted repetition can copy its body without walking the tree again.
#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>

#include "factsheet/regex_program.h"
#include "model/unicode.h"

namespace quarvel::factsheet::regex_detail {
namespace {

using Fragment = std::vector<Inst>;

std::size_t sat_add(std::size_t a, std::size_t b) {
  return a > kRegexMaxProgram || b > kRegexMaxProgram ? kRegexMaxProgram + 1 : a + b;
}
std::size_t sat_mul(std::size_t a, std::size_t b) {
  if (a == 0 || b == 0) return 0;
  return a > (kRegexMaxProgram + 1) / b ? kRegexMaxProgram + 1 : a * b;
}

// Appends `f` at the end of `out`, moving its relative targets along.
void append(Fragment& out, const Fragment& f) {
  const auto base = static_cast<std::uint32_t>(out.size());
  for (Inst i : f) {
    if (i.op == Op::Split) {
      i.x += base;
      i.y += base;
    } else if (i.op == Op::Jmp) {
      i.x += base;
    }
    out.push_back(i);
  }
}

std::uint32_t here(const Fragment& f) {
  return static_cast<std::uint32_t>(f.size());
}

struct ClassTable {
  std::map<std::vector<char32_t>, std::uint32_t> index;
  std::vector<RangeList> classes;

  std::uint32_t intern(const RangeList& r) {
    std::vector<char32_t> key;
    key.reserve(r.size() * 2);
    for (const Range& x : r) {
      key.push_back(x.first);
      key.push_back(x.last);
    }
    auto [it, fresh] = index.emplace(std::move(key), static_cast<std::uint32_t>(classes.size()));
    if (fresh) classes.push_back(r);
    return it->second;
  }
};

Result<Fragment, std::string> compile_tree(const Ast& ast, bool reverse, ClassTable& classes) {
  // Sizes first, so that an oversized expansion is refused before any memory is spent on it.
  std::vector<std::size_t> size(ast.nodes.size(), 0);
  for (std::size_t n = 0; n <= ast.root; ++n) {
    const Node& node = ast.nodes[n];
    std::size_t s = 0;
    switch (node.kind) {
      case NodeKind::Empty:
        break;
      case NodeKind::Class:
      case NodeKind::WordBoundary:
        s = 1;
        break;
      case NodeKind::Concat:
        for (auto c : node.children) s = sat_add(s, size[c]);
        break;
      case NodeKind::Alternate:
        for (auto c : node.children) s = sat_add(s, size[c]);
        s = sat_add(s, 2 * (node.children.size() - 1));
        break;
      case NodeKind::Repeat: {
        std::size_t body = size[node.children[0]];
        if (node.max == kUnbounded) {
          s = node.min == 0 ? sat_add(body, 2) : sat_add(sat_mul(body, node.min), 1);
        } else {
          s = sat_add(sat_mul(body, node.min), sat_mul(body + 1, node.max - node.min));
        }
        break;
      }
    }
    if (s > kRegexMaxProgram) return make_err(std::string("regex too large after expansion"));
    size[n] = s;
  }

  std::vector<Fragment> frag(ast.nodes.size());
  for (std::size_t n = 0; n <= ast.root; ++n) {
    const Node& node = ast.nodes[n];
    Fragment out;
    out.reserve(size[n]);
    switch (node.kind) {
      case NodeKind::Empty:
        break;
      case NodeKind::Class:
        out.push_back(Inst{Op::Char, classes.intern(node.ranges), 0});
        break;
      case NodeKind::WordBoundary:
        out.push_back(Inst{Op::WordBoundary, 0, 0});
        break;
      case NodeKind::Concat:
        if (reverse) {
          for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
            append(out, frag[*it]);
          }
        } else {
          for (auto c : node.children) append(out, frag[c]);
        }
        break;
      case NodeKind::Alternate: {
        const auto end = static_cast<std::uint32_t>(size[n]);
        std::vector<std::size_t> jumps;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          const Fragment& alt = frag[node.children[i]];
          const bool last = i + 1 == node.children.size();
          if (!last) {
            // After the split: this alternative, then its jump to the end.
            const auto next = here(out) + 1 + static_cast<std::uint32_t>(alt.size()) + 1;
            out.push_back(Inst{Op::Split, here(out) + 1, next});
          }
          append(out, alt);
          if (!last) out.push_back(Inst{Op::Jmp, end, 0});
        }
        break;
      }
      case NodeKind::Repeat: {
        const Fragment& body = frag[node.children[0]];
        const auto body_size = static_cast<std::uint32_t>(body.size());
        for (std::uint32_t i = 0; i < node.min; ++i) append(out, body);
        if (node.max == kUnbounded) {
          if (node.min == 0) {
            const std::uint32_t loop = here(out);
            out.push_back(Inst{Op::Split, loop + 1, loop + 1 + body_size + 1});
            append(out, body);
            out.push_back(Inst{Op::Jmp, loop, 0});
          } else {
            out.push_back(Inst{Op::Split, here(out) - body_size, here(out) + 1});
          }
        } else {
          const auto end = static_cast<std::uint32_t>(size[n]);
          for (std::uint32_t i = node.min; i < node.max; ++i) {
            out.push_back(Inst{Op::Split, here(out) + 1, end});
            append(out, body);
          }
        }
        break;
      }
    }
    for (auto c : node.children) Fragment().swap(frag[c]);
    frag[n] = std::move(out);
  }
  return std::move(frag[ast.root]);
}

// Splits the unit space into classes of units that every Char instruction and the word test
// treat alike.
Result<quarvel::Unit, std::string> build_alphabet(Program& p) {
  std::vector<RangeList> sets = p.classes;
  // Only \b asks whether a unit is \w; without it the word table would just split classes.
  const bool uses_boundary = std::any_of(p.insts.begin(), p.insts.end(),
                                         [](const Inst& i) { return i.op == Op::WordBoundary; });
  RangeList word;
  if (uses_boundary) {
    for (const auto& r : model::word_char_ranges()) word.push_back({r.first, r.last});
  }
  sets.push_back(word);

  // Each set's boundaries are already ascending, and the large sets (those built from \w) share
  // most of theirs, so merging set by set is much cheaper than sorting them all together.
  std::vector<char32_t> points{0, 0x80, kInvalidUnit};
  std::vector<char32_t> own;
  std::vector<char32_t> merged;
  for (const auto& s : sets) {
    own.clear();
    for (const Range& r : s) {
      if (own.empty() || own.back() != r.first) own.push_back(r.first);
      own.push_back(r.last + 1);
    }
    merged.clear();
    std::set_union(points.begin(), points.end(), own.begin(), own.end(),
                   std::back_inserter(merged));
    points.swap(merged);
  }
  while (!points.empty() && points.back() > kInvalidUnit) points.pop_back();

  // Membership of each interval in each set, by a sweep per set.
  const std::size_t intervals = points.size();
  const std::size_t width = sets.size();
  std::string sig(intervals * width, '\0');  // sig[i * width + s]: interval i lies in set s
  for (std::size_t s = 0; s < width; ++s) {
    // A range covers the intervals from its first unit to its last: only those are visited, so
    // that a small set costs little however many intervals the large ones make.
    auto from = points.begin();
    for (const Range& r : sets[s]) {
      from = std::lower_bound(from, points.end(), r.first);
      for (auto i = static_cast<std::size_t>(from - points.begin());
           i < intervals && points[i] <= r.last; ++i) {
        sig[i * width + s] = '\1';
      }
    }
  }
  std::unordered_map<std::string_view, std::uint16_t> ids;
  std::vector<std::uint16_t> interval_class(intervals);
  std::vector<std::string_view> class_sig;
  for (std::size_t i = 0; i < intervals; ++i) {
    const std::string_view key = std::string_view(sig).substr(i * width, width);
    // Above ASCII most boundaries are those of one large set (\w), whose intervals alternate
    // between two signatures: the one two intervals back is tried before the table.
    if (i >= 2 && key == std::string_view(sig).substr((i - 2) * width, width)) {
      interval_class[i] = interval_class[i - 2];
      continue;
    }
    auto it = ids.find(key);
    if (it == ids.end()) {
      if (ids.size() >= 0xFFFE) return make_err(std::string("regex has too many distinct classes"));
      it = ids.emplace(key, static_cast<std::uint16_t>(ids.size())).first;
      class_sig.push_back(key);
    }
    interval_class[i] = it->second;
  }
  p.eot = static_cast<std::uint16_t>(ids.size());
  for (char32_t c = 0; c < 128; ++c) {
    auto i = static_cast<std::size_t>(std::upper_bound(points.begin(), points.end(), c) -
                                      points.begin() - 1);
    p.ascii[c] = interval_class[i];
  }
  for (std::size_t i = 0; i < intervals; ++i) {
    if (points[i] < 0x80) continue;
    if (!p.bound_class.empty() && p.bound_class.back() == interval_class[i]) continue;
    p.bounds.push_back(points[i]);
    p.bound_class.push_back(interval_class[i]);
  }
  const std::size_t stride = p.eot + 1u;
  p.accepts.assign(p.classes.size() * stride, 0);
  for (std::size_t c = 0; c < p.classes.size(); ++c) {
    for (std::size_t u = 0; u < p.eot; ++u)
      p.accepts[c * stride + u] = static_cast<std::uint8_t>(class_sig[u][c]);
  }
  p.word.assign(stride, 0);
  for (std::size_t u = 0; u < p.eot; ++u)
    p.word[u] = static_cast<std::uint8_t>(class_sig[u][width - 1]);
  return quarvel::Unit{};
}

}  // namespace

std::uint16_t Program::unit_class(char32_t u) const {
  if (u < 128) return ascii[u];
  auto it = std::upper_bound(bounds.begin(), bounds.end(), u);
  return bound_class[static_cast<std::size_t>(it - bounds.begin()) - 1];
}

Result<Program, std::string> compile_program(const std::vector<Ast>& asts, bool reverse) {
  ClassTable classes;
  Fragment all;
  for (std::size_t i = 0; i < asts.size(); ++i) {
    auto f = compile_tree(asts[i], reverse, classes);
    if (!f) return make_err(std::move(f).error());
    const bool last = i + 1 == asts.size();
    if (!last) {
      all.push_back(Inst{Op::Split, here(all) + 1, here(all) + 1 + here(*f) + 1});
    }
    append(all, *f);
    all.push_back(Inst{Op::Match, static_cast<std::uint32_t>(i), 0});
    if (all.size() > kRegexMaxProgram) return make_err(std::string("regex too large"));
  }
  Program p;
  p.insts = std::move(all);
  p.start = 0;
  p.pattern_count = asts.size();
  p.classes = std::move(classes.classes);
  auto alphabet = build_alphabet(p);
  if (!alphabet) return make_err(std::move(alphabet).error());
  return p;
}

}  // namespace quarvel::factsheet::regex_detail
