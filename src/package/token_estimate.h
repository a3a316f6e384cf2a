// The "chars_div_4_estimate_v0" token estimate of a text: its characters, decoded lossily (each
// maximal invalid subpart one U+FFFD), split at Unicode white space and joined with one space,
// over four and rounded up. The envelope's token economy and the dense planner's decision both
// count with it, so that the two always agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel::package {

// Counts a text handed over in pieces that may split it anywhere, even inside a character: the
// count is that of the pieces joined.
class TokenEstimator {
 public:
  void add(std::string_view bytes);
  // The estimate of everything added so far; a character still cut off at the end counts as
  // one U+FFFD.
  std::uint64_t tokens() const;

 private:
  void count(bool blank);
  // Counts every character of `bytes` but a valid prefix cut off at its end, which is kept.
  void add_whole(std::string_view bytes);

  std::uint64_t chars_ = 0;
  std::uint64_t words_ = 0;
  bool in_word_ = false;
  std::string cut_;  // the start of a character whose remaining bytes have not come yet
};

std::uint64_t estimate_tokens(std::string_view bytes);

}  // namespace quarvel::package
