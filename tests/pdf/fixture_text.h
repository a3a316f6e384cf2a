// Reading fixture files and comparing their text with what a producer laid out.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace quarvel::pdf::fixture_text {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs of white space become one space and the ends are trimmed: producers fill paragraphs
// and lay out cells with their own line breaks.
inline std::string collapse_space(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
    } else {
      if (space) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace quarvel::pdf::fixture_text
