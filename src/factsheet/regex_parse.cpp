// Parser for the engine's pattern syntax. It keeps an explicit stack of open groups, so a deeply
// nested pattern costs heap, not call stack; the nesting limit bounds the work either way.
#include <algorithm>

#include "factsheet/regex_program.h"
#include "model/unicode.h"

namespace quarvel::factsheet::regex_detail {
namespace {

// Classes and their complements run up to the invalid-byte unit, so a negated class also covers
// bytes that are not well-formed UTF-8.
constexpr char32_t kUnitMax = kInvalidUnit;

// Sorts by start, then merges ranges that overlap or touch. For example, {[5,9],[1,3],[4,4]} sorts
// to [1,3],[4,4],[5,9]; 4 <= 3+1 merges to [1,4], and 5 <= 4+1 merges to [1,9].
RangeList normalize(RangeList r) {
  std::sort(r.begin(), r.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  RangeList out;
  for (const Range& x : r) {
    if (!out.empty() && x.first <= out.back().last + 1) {
      out.back().last = std::max(out.back().last, x.last);
    } else {
      out.push_back(x);
    }
  }
  return out;
}

// Needs ascending, disjoint input such as normalize gives, and emits the gaps up to kUnitMax. For
// example, {[0x30,0x39]} becomes {[0,0x2F],[0x3A,kUnitMax]}, and an empty list becomes the whole
// unit space.
RangeList complement(const RangeList& r) {
  RangeList out;
  char32_t next = 0;
  for (const Range& x : r) {
    if (x.first > next) out.push_back({next, x.first - 1});
    next = x.last + 1;
  }
  if (next <= kUnitMax) out.push_back({next, kUnitMax});
  return out;
}

RangeList from_table(std::span<const model::CodepointRange> t) {
  RangeList out;
  out.reserve(t.size());
  for (const auto& r : t) out.push_back({r.first, r.last});
  return out;
}

// The four ASCII punctuation blocks are !–/, :–@, [–` and {–~. Only these may be escaped to stand
// for themselves.
bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Returns -1 for a non-hex character, which ends the digit loop of \x{...}.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// One escape, as a single scalar or a class, or an error.
struct Escape {
  // A class escape fills ranges, \b sets is_boundary, and any other escape gives one scalar.
  bool is_class = false;
  bool is_boundary = false;
  char32_t scalar = 0;
  RangeList ranges;
};

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  Result<Ast, std::string> run();

 private:
  // One open group. alts holds one sequence of node indices per alternative and starts with one
  // empty sequence. open_offset is the position of its '(' for the unclosed-group error.
  struct Frame {
    std::vector<std::vector<std::uint32_t>> alts{{}};
    std::size_t open_offset = 0;
  };

  std::string fail(std::size_t at, std::string_view what) const {
    return "unsupported regex syntax at offset " + std::to_string(at) + ": " + std::string(what);
  }
  bool at_end() const { return pos_ >= p_.size(); }
  char32_t peek() const { return at_end() ? 0 : static_cast<unsigned char>(p_[pos_]); }
  // Reads one pattern scalar; the pattern itself must be valid UTF-8.
  Result<char32_t, std::string> next_scalar() {
    model::Utf8Step s = model::decode_utf8(p_, pos_);
    if (!s.valid) return make_err(fail(pos_, "invalid UTF-8 in the pattern"));
    pos_ += s.length;
    return s.scalar;
  }
  std::uint32_t add(Node n) {
    ast_.nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(ast_.nodes.size() - 1);
  }
  std::uint32_t add_class(RangeList r) {
    Node n;
    n.kind = NodeKind::Class;
    n.ranges = std::move(r);
    return add(std::move(n));
  }
  // A one-item sequence is used as it is, an empty one becomes an Empty node, and a longer one
  // becomes a Concat. A single alternative is returned directly, otherwise an Alternate is added.
  // Nodes are always added after their children, which the compiler's bottom-up pass in node order
  // relies on.
  std::uint32_t close_frame(Frame& f) {
    std::vector<std::uint32_t> alts;
    for (auto& seq : f.alts) {
      if (seq.size() == 1) {
        alts.push_back(seq[0]);
      } else {
        Node c;
        c.kind = seq.empty() ? NodeKind::Empty : NodeKind::Concat;
        c.children = std::move(seq);
        alts.push_back(add(std::move(c)));
      }
    }
    if (alts.size() == 1) return alts[0];
    Node a;
    a.kind = NodeKind::Alternate;
    a.children = std::move(alts);
    return add(std::move(a));
  }
  Result<Escape, std::string> parse_escape(bool in_class);
  Result<RangeList, std::string> parse_class();
  Result<std::uint32_t, std::string> parse_number();

  std::string_view p_;
  std::size_t pos_ = 0;
  Ast ast_;
};

// The limit is checked after each digit, so v cannot grow far: "1001" fails at its last digit.
// Leading zeros are accepted, and "0" gives 0.
Result<std::uint32_t, std::string> Parser::parse_number() {
  std::size_t begin = pos_;
  std::uint64_t v = 0;
  while (!at_end() && peek() >= '0' && peek() <= '9') {
    v = v * 10 + (peek() - '0');
    if (v > kRegexMaxRepeat) return make_err(fail(begin, "repetition count above the limit"));
    ++pos_;
  }
  if (pos_ == begin) return make_err(fail(begin, "expected a repetition count"));
  return static_cast<std::uint32_t>(v);
}

Result<Escape, std::string> Parser::parse_escape(bool in_class) {
  // The caller has already consumed the backslash, so its offset is one before pos_.
  std::size_t at = pos_ - 1;  // the backslash
  if (at_end()) return make_err(fail(at, "pattern ends in a backslash"));
  auto c = next_scalar();
  if (!c) return make_err(std::move(c).error());
  Escape e;
  // \D, \W and \S are complements of the Unicode tables, so they also match invalid-byte units.
  switch (*c) {
    case 'd':
    case 'D':
      e.is_class = true;
      e.ranges = from_table(model::decimal_digit_ranges());
      if (*c == 'D') e.ranges = complement(e.ranges);
      return e;
    case 'w':
    case 'W':
      e.is_class = true;
      e.ranges = from_table(model::word_char_ranges());
      if (*c == 'W') e.ranges = complement(e.ranges);
      return e;
    case 's':
    case 'S':
      e.is_class = true;
      e.ranges = from_table(model::white_space_ranges());
      if (*c == 'S') e.ranges = complement(e.ranges);
      return e;
    case 'b':
      if (in_class) return make_err(fail(at, "\\b inside a class"));
      e.is_boundary = true;
      return e;
    case 'x': {
      if (peek() != '{') return make_err(fail(at, "\\x must be followed by {hex digits}"));
      ++pos_;
      // At most six hex digits keep v at or below 0xFFFFFF before the range check. The check
      // refuses values above 0x10FFFF and surrogates: \x{D800} fails, while \x{41} gives 'A'.
      std::uint32_t v = 0;
      std::size_t digits = 0;
      while (!at_end() && hex_value(peek()) >= 0) {
        if (++digits > 6) return make_err(fail(at, "code-point escape with too many digits"));
        v = v * 16 + static_cast<std::uint32_t>(hex_value(peek()));
        ++pos_;
      }
      if (digits == 0 || peek() != '}') {
        return make_err(fail(at, "code-point escape must be \\x{hex digits}"));
      }
      ++pos_;
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return make_err(fail(at, "code-point escape is not a Unicode scalar value"));
      }
      e.scalar = v;
      return e;
    }
    default:
      // Letters and digits after a backslash, such as \n or \1, are errors rather than literals.
      if (is_ascii_punct(*c)) {
        e.scalar = *c;
        return e;
      }
      return make_err(fail(at, "unsupported escape"));
  }
}

Result<RangeList, std::string> Parser::parse_class() {
  std::size_t open = pos_ - 1;
  bool negated = false;
  if (peek() == '^') {
    negated = true;
    ++pos_;
  }
  RangeList ranges;
  // A ']' right after '[' or '[^' is reported as an empty class, not taken as a literal.
  bool first = true;
  for (;;) {
    if (at_end()) return make_err(fail(open, "unterminated class"));
    std::size_t item_at = pos_;
    if (peek() == ']') {
      if (first) return make_err(fail(item_at, "empty class"));
      ++pos_;
      break;
    }
    if (peek() == '[') return make_err(fail(item_at, "unescaped [ inside a class"));
    first = false;
    auto c = next_scalar();
    if (!c) return make_err(std::move(c).error());
    char32_t lo = *c;
    if (*c == '\\') {
      auto e = parse_escape(true);
      if (!e) return make_err(std::move(e).error());
      if (e->is_class) {
        // A '-' after a class escape starts a range only when something other than ']' follows it.
        // So "[\d-]" holds digits and '-', while "[\d-z]" is refused.
        if (peek() == '-' && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']') {
          return make_err(fail(item_at, "a class escape cannot start a range"));
        }
        ranges.insert(ranges.end(), e->ranges.begin(), e->ranges.end());
        continue;
      }
      lo = e->scalar;
    }
    char32_t hi = lo;
    // In "[a-]" the '-' is not a range: the next pass of the loop reads it as its own item.
    if (peek() == '-' && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']') {
      ++pos_;
      std::size_t hi_at = pos_;
      if (peek() == '[') return make_err(fail(hi_at, "unescaped [ inside a class"));
      auto h = next_scalar();
      if (!h) return make_err(std::move(h).error());
      hi = *h;
      if (*h == '\\') {
        auto e = parse_escape(true);
        if (!e) return make_err(std::move(e).error());
        if (e->is_class) return make_err(fail(hi_at, "a class escape cannot end a range"));
        hi = e->scalar;
      }
      // For example, "[z-a]" is refused.
      if (hi < lo) return make_err(fail(item_at, "range out of order"));
    }
    ranges.push_back({lo, hi});
  }
  // Normalizing first is required because complement assumes sorted, disjoint ranges.
  ranges = normalize(std::move(ranges));
  return negated ? complement(ranges) : ranges;
}

Result<Ast, std::string> Parser::run() {
  // The bottom frame is the whole pattern and is never popped, so a ')' when only it is open is
  // unmatched.
  std::vector<Frame> stack(1);
  // Whether the last item of the current sequence may take a quantifier.
  bool repeatable = false;
  while (!at_end()) {
    std::size_t at = pos_;
    auto sc = next_scalar();
    if (!sc) return make_err(std::move(sc).error());
    char32_t c = *sc;
    auto& seq = stack.back().alts.back();
    switch (c) {
      case '(': {
        // Capturing groups and every other "(?" form are refused.
        if (p_.substr(pos_, 2) != "?:") {
          return make_err(fail(at, "only non-capturing groups (?:...) are supported"));
        }
        pos_ += 2;
        // The check runs before the push, so beside the bottom frame at most kRegexMaxNesting
        // groups can be open.
        if (stack.size() > kRegexMaxNesting) return make_err(fail(at, "nesting too deep"));
        stack.emplace_back();
        stack.back().open_offset = at;
        repeatable = false;
        break;
      }
      case ')': {
        if (stack.size() == 1) return make_err(fail(at, "unmatched )"));
        std::uint32_t node = close_frame(stack.back());
        stack.pop_back();
        stack.back().alts.back().push_back(node);
        repeatable = true;
        break;
      }
      case '|':
        stack.back().alts.emplace_back();
        repeatable = false;
        break;
      case '*':
      case '+':
      case '?':
      case '{': {
        // repeatable is false after '(', '|', \b and a quantifier, so "a**", "(?:*)", "|+" and
        // "\b?" all fail.
        if (!repeatable || seq.empty()) {
          return make_err(fail(at, "quantifier without anything to repeat"));
        }
        Node r;
        r.kind = NodeKind::Repeat;
        if (c == '*') {
          r.min = 0;
          r.max = kUnbounded;
        } else if (c == '+') {
          r.min = 1;
          r.max = kUnbounded;
        } else if (c == '?') {
          r.min = 0;
          r.max = 1;
        } else {
          // Parses {m}, {m,} and {m,n}. After ',' max is set to unbounded, and it stays so only if
          // '}' follows: {3,} gives min 3 unbounded, while {2,5} replaces it with 5.
          auto m = parse_number();
          if (!m) return make_err(std::move(m).error());
          r.min = *m;
          r.max = *m;
          if (peek() == ',') {
            ++pos_;
            r.max = kUnbounded;
          }
          if (r.max == kUnbounded && peek() != '}') {
            auto n = parse_number();
            if (!n) return make_err(std::move(n).error());
            if (*n < *m) return make_err(fail(at, "repetition bounds out of order"));
            r.max = *n;
          }
          if (peek() != '}') return make_err(fail(at, "unterminated counted repetition"));
          ++pos_;
        }
        // The quantifier wraps only the last item of the current sequence and replaces it in
        // place, so "ab+" repeats b alone.
        r.children.push_back(seq.back());
        seq.back() = add(std::move(r));
        // A quantifier right after another one would be lazy or possessive syntax.
        repeatable = false;
        break;
      }
      case '[': {
        auto r = parse_class();
        if (!r) return make_err(std::move(r).error());
        seq.push_back(add_class(std::move(r).value()));
        repeatable = true;
        break;
      }
      case '\\': {
        auto e = parse_escape(false);
        if (!e) return make_err(std::move(e).error());
        if (e->is_boundary) {
          Node b;
          b.kind = NodeKind::WordBoundary;
          seq.push_back(add(std::move(b)));
          repeatable = false;
        } else {
          seq.push_back(
              add_class(e->is_class ? std::move(e->ranges) : RangeList{{e->scalar, e->scalar}}));
          repeatable = true;
        }
        break;
      }
      case '^':
      case '$':
        return make_err(fail(at, "anchors are not supported"));
      case '.':
        return make_err(fail(at, "the wildcard . is not supported; escape it as \\."));
      case ']':
      case '}':
        return make_err(fail(at, "unescaped closing bracket"));
      default:
        // Every other scalar becomes a one-scalar class, so literals and classes compile to the
        // same Char instruction.
        seq.push_back(add_class(RangeList{{c, c}}));
        repeatable = true;
        break;
    }
  }
  // A group still open at the end is reported at the offset of its '('.
  if (stack.size() != 1) return make_err(fail(stack.back().open_offset, "unclosed group"));
  ast_.root = close_frame(stack.back());
  return std::move(ast_);
}

}  // namespace

// Each call uses a fresh Parser, so no state is carried from one pattern to the next.
Result<Ast, std::string> parse_regex(std::string_view pattern) {
  return Parser(pattern).run();
}

}  // namespace quarvel::factsheet::regex_detail
