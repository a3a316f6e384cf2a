// The public face of the engine: compiling patterns and pattern sets, and the searches.
#include "factsheet/regex.h"

#include "factsheet/regex_program.h"

namespace quarvel::factsheet {

using regex_detail::Ast;

// Parses the pattern once, then compiles the same tree twice: once in order and once with every
// concatenation reversed. Both programs go into one shared RegexProgram, and any parse or compile
// error text is returned unchanged.
Result<Regex, std::string> Regex::compile(std::string_view pattern) {
  auto ast = regex_detail::parse_regex(pattern);
  if (!ast) return make_err(std::move(ast).error());
  // compile_program takes a list of trees, so a single pattern becomes a one-element list and its
  // Match instruction carries pattern index 0.
  std::vector<Ast> one{std::move(ast).value()};
  auto fwd = regex_detail::compile_program(one, false);
  if (!fwd) return make_err(std::move(fwd).error());
  auto bwd = regex_detail::compile_program(one, true);
  if (!bwd) return make_err(std::move(bwd).error());
  auto prog = std::make_shared<RegexProgram>();
  prog->forward = std::move(fwd).value();
  prog->backward = std::move(bwd).value();
  return Regex(std::move(prog));
}

std::optional<RegexMatch> Regex::find_at(std::string_view text, std::size_t from) const {
  return regex_detail::dfa_find_at(*program_, text, from);
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  return regex_detail::dfa_find_all(*program_, text);
}

bool Regex::is_match(std::string_view text) const {
  return regex_detail::dfa_matching(*program_, text, true) != 0;
}

// The limit of 64 comes from the result being a single 64-bit mask, one bit per pattern. A parse
// error names the failing pattern by index, for example "pattern 3: ...".
Result<RegexSet, std::string> RegexSet::compile(const std::vector<std::string>& patterns) {
  if (patterns.size() > 64) return make_err(std::string("a regex set holds at most 64 patterns"));
  std::vector<Ast> asts;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    auto ast = regex_detail::parse_regex(patterns[i]);
    if (!ast) return make_err("pattern " + std::to_string(i) + ": " + std::move(ast).error());
    asts.push_back(std::move(ast).value());
  }
  auto prog = std::make_shared<RegexProgram>();
  // With no patterns the program stays default-built with no forward program. A set compiles only
  // a forward program and never a reversed one.
  if (!asts.empty()) {
    auto fwd = regex_detail::compile_program(asts, false);
    if (!fwd) return make_err(std::move(fwd).error());
    prog->forward = std::move(fwd).value();
  }
  return RegexSet(std::move(prog), patterns.size());
}

std::vector<std::size_t> RegexSet::matching(std::string_view text) const {
  std::vector<std::size_t> out;
  const std::uint64_t mask = regex_detail::dfa_matching(*program_, text, false);
  // Bit i stands for pattern i; for example, mask 0b101 with count_ 3 gives {0, 2}.
  for (std::size_t i = 0; i < count_; ++i) {
    if ((mask >> i) & 1u) out.push_back(i);
  }
  return out;
}

}  // namespace quarvel::factsheet
