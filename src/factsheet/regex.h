// A linear-time regular-expression engine with Unicode-aware classes: leftmost-first matches
// (the span a backtracking engine prefers), pattern sets, byte offsets into UTF-8 text.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace quarvel::factsheet {

// Syntax: literal characters; a backslash before ASCII punctuation; classes [...] and [^...]
// with ranges; \d \w \s (and \D \W \S) inside and outside classes; \b; \x{HEX}; (?:...); |;
// the greedy quantifiers ? * + {m} {m,n} {m,}. Anything else is an error when compiling.
//
// Semantics: the text is matched scalar by scalar. \d is general category Nd, \w is Alphabetic,
// M, Nd, Pc or Join_Control, \s is White_Space; \b holds between a \w scalar and one that is not,
// the text edges counting as not \w and looking at the whole text, not just the searched part.
// Matching is case-sensitive.
//
// Invalid UTF-8: each byte that does not begin a well-formed sequence is one unit of its own (as
// model::decode_utf8 steps). It matches no literal and no positive class, only negated ones
// ([^...], \D, \W, \S), and it is not \w for \b. Every match starts and ends on a unit boundary.
//
// Time: one search (find_at, is_match, a set's matching) reads each unit of the text at most
// twice and costs O(text length x program size) at worst; find_all is one search per match, and
// for patterns whose preferred continuation can only fail beyond the next match (none of the fact
// expressions) it may read a stretch of text more than once. Memory per search is bounded.
//
// Compiled objects are cheap to copy and move (they share the compiled form) and safe to use from
// several threads at once: a search leases a private memo of automaton states from a pool in the
// compiled form and returns it afterwards, so later searches start warm.

struct RegexMatch {
  std::size_t start;  // byte offsets, half-open
  std::size_t end;
  bool operator==(const RegexMatch&) const = default;
};

struct RegexProgram;  // the compiled form, private to the engine

// Limits that keep the compiled form small; the defaults hold for every pattern we ship.
inline constexpr std::size_t kRegexMaxNesting = 100;     // groups inside each other
inline constexpr std::size_t kRegexMaxRepeat = 1000;     // largest m or n of {m,n}
inline constexpr std::size_t kRegexMaxProgram = 100000;  // instructions after expansion

class Regex {
 public:
  // The error text says what is unsupported and where.
  static quarvel::Result<Regex, std::string> compile(std::string_view pattern);

  // The leftmost-first match starting at or after `from` (a unit boundary <= text.size()).
  std::optional<RegexMatch> find_at(std::string_view text, std::size_t from) const;
  // Non-overlapping, ascending: after a match the search resumes at its end, after an empty
  // match one unit further.
  std::vector<RegexMatch> find_all(std::string_view text) const;
  bool is_match(std::string_view text) const;

 private:
  explicit Regex(std::shared_ptr<const RegexProgram> program) : program_(std::move(program)) {}
  std::shared_ptr<const RegexProgram> program_;
};

class RegexSet {
 public:
  // At most 64 patterns; an empty set matches nothing.
  static quarvel::Result<RegexSet, std::string> compile(const std::vector<std::string>& patterns);

  // Indices of the patterns that match anywhere in the text, ascending.
  std::vector<std::size_t> matching(std::string_view text) const;
  std::size_t size() const { return count_; }

 private:
  RegexSet(std::shared_ptr<const RegexProgram> program, std::size_t count)
      : program_(std::move(program)), count_(count) {}
  std::shared_ptr<const RegexProgram> program_;
  std::size_t count_ = 0;
};

}  // namespace quarvel::factsheet
