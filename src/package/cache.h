// The cache test: whether the package directory of a request already holds a package that
// matches it, verified file by file against its manifest before it is reused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "model/records.h"
#include "model/result.h"
#include "package/package.h"

namespace quarvel::package {

// What the request expects of an existing package.
struct CacheQuery {
  std::filesystem::path package_dir;
  std::string_view document_id;
  model::Profile profile = model::Profile::MarkdownCanonical;
  std::string_view config_sha256;
  model::ManifestInput input;  // file name, media type and digest the build would record
  std::uint64_t input_length = 0;
};

// nullopt: no usable package (build it). A report: a verified cache hit. An error: the package
// disagrees with the request or fails a check, and is left untouched. A markdown_canonical
// package that lists recoverable records is moved aside and removed first (nullopt then).
Result<std::optional<PackageReport>, PackageError> lookup_cached_package(const CacheQuery& query);

// Checks every file of the package against the manifest (digests, self-mapping, safe paths,
// no unlisted, linked or special files). On success returns each listed file's length.
Result<std::map<std::string, std::uint64_t>, PackageError> verify_cached_package(
    const std::filesystem::path& package_dir, const model::Manifest& manifest);

}  // namespace quarvel::package
