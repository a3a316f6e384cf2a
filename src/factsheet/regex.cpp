// Placeholder bodies until the engine lands.
#include "factsheet/regex.h"

namespace quarvel::factsheet {

struct RegexProgram {};

Result<Regex, std::string> Regex::compile(std::string_view) {
  return make_err(std::string("regex engine not built yet"));
}
std::optional<RegexMatch> Regex::find_at(std::string_view, std::size_t) const {
  return {};
}
std::vector<RegexMatch> Regex::find_all(std::string_view) const {
  return {};
}
bool Regex::is_match(std::string_view) const {
  return false;
}
Result<RegexSet, std::string> RegexSet::compile(const std::vector<std::string>&) {
  return make_err(std::string("regex engine not built yet"));
}
std::vector<std::size_t> RegexSet::matching(std::string_view) const {
  return {};
}

}  // namespace quarvel::factsheet
