// The regex engine's internals: the syntax tree, the instruction list, the alphabet of scalar
// classes, and the searches over them. Only regex*.cpp and the engine's own tests include this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "factsheet/regex.h"
#include "model/result.h"

namespace quarvel::factsheet::regex_detail {

// The unit that stands for a byte starting no well-formed UTF-8 sequence. It lies above every
// scalar, so only negated classes (whose complement reaches up to it) contain it.
inline constexpr char32_t kInvalidUnit = 0x110000;

struct Range {
  char32_t first;
  char32_t last;
  bool operator==(const Range&) const = default;
};
using RangeList = std::vector<Range>;  // sorted, disjoint, not adjacent

// Syntax tree in a flat vector; a node's children always have smaller indices than the node,
// so walking the vector in order visits children first.
enum class NodeKind : std::uint8_t { Empty, Class, WordBoundary, Concat, Alternate, Repeat };
inline constexpr std::uint32_t kUnbounded = 0xFFFFFFFFu;

struct Node {
  NodeKind kind = NodeKind::Empty;
  RangeList ranges;                     // Class
  std::vector<std::uint32_t> children;  // Concat, Alternate; Repeat has one
  std::uint32_t min = 0;                // Repeat
  std::uint32_t max = 0;                // Repeat; kUnbounded for {m,}
};

struct Ast {
  std::vector<Node> nodes;
  std::uint32_t root = 0;
};

quarvel::Result<Ast, std::string> parse_regex(std::string_view pattern);

enum class Op : std::uint8_t { Char, Split, Jmp, WordBoundary, Match };

struct Inst {
  Op op;
  std::uint32_t x = 0;  // Char: class index; Split, Jmp: target (Split's preferred); Match: pattern
  std::uint32_t y = 0;  // Split: the other target
};

// An instruction list with its alphabet: every unit maps to one equivalence class (units in one
// class are accepted by the same Char instructions and agree on being \w). Class `eot` stands
// for the end of the text; no instruction accepts it and it is not \w.
struct Program {
  std::vector<Inst> insts;
  std::uint32_t start = 0;
  std::size_t pattern_count = 0;
  std::vector<RangeList> classes;  // by Char x

  std::uint16_t eot = 0;                   // number of unit classes; also the end-of-text class
  std::array<std::uint16_t, 128> ascii{};  // class of each ASCII scalar
  std::vector<char32_t> bounds;            // sorted interval starts above ASCII ...
  std::vector<std::uint16_t> bound_class;  // ... and the class of each interval
  std::vector<std::uint8_t> accepts;       // [class index * (eot + 1) + unit class]
  std::vector<std::uint8_t> word;          // [unit class], eot included

  std::uint16_t unit_class(char32_t u) const;
  bool accepts_class(std::uint32_t cls, std::uint16_t unit) const {
    return accepts[static_cast<std::size_t>(cls) * (eot + 1u) + unit] != 0;
  }
};

// Each pattern's syntax tree ends in Match(i); several patterns are joined by alternation in
// order. `reverse` compiles every concatenation back to front, for finding where a match starts.
quarvel::Result<Program, std::string> compile_program(const std::vector<Ast>& asts, bool reverse);

}  // namespace quarvel::factsheet::regex_detail

namespace quarvel::factsheet::regex_detail {

// The memo of the cached searches. A search leases one for its whole run, so no two searches
// ever share one; returning it lets the next search start with the states already built.
struct SearchCache;
struct SearchCacheDeleter {
  void operator()(SearchCache* c) const;
};
using SearchCachePtr = std::unique_ptr<SearchCache, SearchCacheDeleter>;

class SearchCachePool {
 public:
  SearchCachePtr take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return nullptr;
    SearchCachePtr c = std::move(free_.back());
    free_.pop_back();
    return c;
  }
  void give(SearchCachePtr c) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(c));
  }

 private:
  std::mutex mutex_;
  std::vector<SearchCachePtr> free_;
};

}  // namespace quarvel::factsheet::regex_detail

namespace quarvel::factsheet {

struct RegexProgram {
  regex_detail::Program forward;
  regex_detail::Program backward;  // empty for a pattern set
  mutable regex_detail::SearchCachePool caches;
};

}  // namespace quarvel::factsheet

namespace quarvel::factsheet::regex_detail {

// The unit at `pos` (a unit boundary below text.size()) and its length.
struct Unit {
  std::uint16_t cls;
  std::size_t length;
};
Unit unit_at(const Program& p, std::string_view text, std::size_t pos);
Unit unit_before(const Program& p, std::string_view text, std::size_t pos);

// Reference search: a Pike VM over the instruction list, threads in priority order. Slow but
// plain; the tests hold the cached searches to it.
std::optional<RegexMatch> pike_find_at(const Program& p, std::string_view text, std::size_t from);
std::uint64_t pike_matching(const Program& p, std::string_view text);

// Cached searches: the Pike VM's steps memoised as a lazily built automaton, kept in the
// program's pool between calls. dfa_matching runs p.forward as a set; with `first_only` it
// stops at the first match of any pattern.
std::optional<RegexMatch> dfa_find_at(const RegexProgram& p, std::string_view text,
                                      std::size_t from);
std::vector<RegexMatch> dfa_find_all(const RegexProgram& p, std::string_view text);
std::uint64_t dfa_matching(const RegexProgram& p, std::string_view text, bool first_only);

}  // namespace quarvel::factsheet::regex_detail
