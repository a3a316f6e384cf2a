// check_safe_relative_path: keys are split the way a POSIX path parser reads them, so that the
// accepted path names exactly the file the key names.
#include "package/safe_path.h"

namespace quarvel::package {

std::filesystem::path SafeRelativePath::path() const {
  std::filesystem::path p;
  for (const std::string& c : components) p /= c;
  return p;
}

std::string SafeRelativePath::key() const {
  std::string k;
  for (const std::string& c : components) {
    if (!k.empty()) k += '/';
    k += c;
  }
  return k;
}

Result<SafeRelativePath, UnsafePathKey> check_safe_relative_path(std::string_view key) {
  const auto reject = [&] { return make_err(UnsafePathKey{std::string(key)}); };
  if (key.empty() || key.front() == '/') return reject();
  if (key.find('\0') != std::string_view::npos) return reject();

  SafeRelativePath out;
  std::size_t pos = 0;
  bool first = true;
  while (pos <= key.size()) {
    std::size_t end = key.find('/', pos);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view part = key.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (part == ".") {
      // A leading "." component survives parsing and is not a plain name.
      if (first) return reject();
      continue;
    }
    first = false;
    if (part == "..") return reject();
    out.components.emplace_back(part);
  }
  if (out.components.empty()) return reject();
  return out;
}

}  // namespace quarvel::package
