// Multi-keyword substring search: leftmost-longest, non-overlapping occurrences of a fixed
// keyword list, ASCII letters compared without case, with byte offsets and keyword numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace quarvel::factsheet {

struct KeywordMatch {
  std::size_t start;  // byte offsets, half-open
  std::size_t end;
  std::size_t keyword;  // position in the list given to build
  bool operator==(const KeywordMatch&) const = default;
};

class KeywordMatcher {
 public:
  // Fails on an empty keyword. When two keywords are equal up to ASCII case, the first wins.
  static quarvel::Result<KeywordMatcher, std::string> build(
      const std::vector<std::string>& keywords);

  // At the leftmost position where any keyword occurs, the longest one occurring there; the
  // search resumes at its end.
  std::vector<KeywordMatch> find_all(std::string_view text) const;

 private:
  struct Entry {
    std::string folded;  // keyword with ASCII letters lowered
    std::size_t keyword;
  };
  // Per first byte (folded), the keywords starting with it, longest first.
  std::vector<std::vector<Entry>> by_first_byte_;
  // Per raw byte pair (b0 * 256 + b1): whether a keyword can start at b0 when b1 follows; and
  // per raw byte whether it is a whole keyword (for the last byte of the text). Most positions
  // are passed over after one look at this table.
  std::vector<std::uint8_t> pair_starts_;
  std::array<bool, 256> single_{};
};

}  // namespace quarvel::factsheet
