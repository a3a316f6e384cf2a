// The rule that keeps a package-relative key inside its package directory, shared by the
// package writer, the cache verification and rehydrate.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace quarvel::package {

// A key that names a path inside the package, as its plain components.
struct SafeRelativePath {
  std::vector<std::string> components;  // never empty; no "", "." or ".." among them
  std::filesystem::path path() const;   // the components joined with the platform separator
  std::string key() const;              // the components joined with "/"
};

// The key's rejected text (the key unchanged).
struct UnsafePathKey {
  std::string key;
};

// Splits the key at "/", drops empty components and "." components after the first, and
// accepts it when what remains are plain names: no root, no "..", no leading ".", no NUL.
Result<SafeRelativePath, UnsafePathKey> check_safe_relative_path(std::string_view key);

}  // namespace quarvel::package
