#include "factsheet/patterns.h"

namespace quarvel::factsheet {

// Placeholder until the compiled matchers are wired in.
std::vector<PatternMatch> find_pattern_matches(std::string_view) {
  return {};
}

}  // namespace quarvel::factsheet
