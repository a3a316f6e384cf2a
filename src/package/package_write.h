// The manifest of a finished file map and the atomic write of a package directory: every file
// goes into a fresh temporary directory, manifest last, which then takes the package's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/records.h"
#include "model/result.h"
#include "package/outputs.h"
#include "package/package.h"

namespace quarvel::package {

// The dependency lock file fixed when quarvel was configured.
std::filesystem::path default_dependency_lock_path();

// The manifest of `outputs`: every key mapped to itself and to its digest, and the
// determinism record with the lock file's digest (the lock file is read now).
Result<model::Manifest, PackageError> build_manifest(std::string_view document_id,
                                                     model::Profile profile,
                                                     const model::ManifestInput& input,
                                                     const PackageOutputs& outputs,
                                                     std::string_view config_sha256,
                                                     const std::filesystem::path& dependency_lock);

// The bytes of manifest.json: pretty JSON and one line feed.
std::string serialize_manifest_file(const model::Manifest& manifest);

// The next value of the process-wide counter that names the aside directories of stale
// packages.
std::uint64_t next_temp_counter();

enum class WriteOutcome : unsigned char {
  Written,
  // Something already exists at the package directory (another build got there first, or a
  // leftover without a manifest); nothing of this call remains on disk.
  AlreadyExists,
};

// Writes the package under `root` (the ".quarvel" folder) at `package_dir`. The package
// directory appears complete in one rename that never replaces anything; every file and folder
// is flushed to stable storage first, the document folder after. Files are written through a
// descriptor of a temporary folder whose name no other writer can take, and the rename happens
// only while that name still holds the same folder. A failed call removes the temporary folder
// it created (never one put in its place); temporary folders of writers that died are removed
// once they are an hour old.
Result<WriteOutcome, PackageError> write_package(const std::filesystem::path& root,
                                                 const std::filesystem::path& package_dir,
                                                 std::string_view document_id,
                                                 const PackageOutputs& outputs,
                                                 const model::Manifest& manifest);

}  // namespace quarvel::package
