// The manifest of a finished file map and the atomic write of a package directory: every file
// goes into a fresh temporary directory, manifest last, which then takes the package's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "model/records.h"
#include "model/result.h"
#include "package/output_sink.h"
#include "package/outputs.h"
#include "package/package.h"

namespace quarvel::package {

// The dependency lock file that travels with the running program (model::program_file_places).
std::filesystem::path default_dependency_lock_path();

// The digest of the dependency lock file, read now; its failure is the Io case whose operation
// names the file ("read dependencies.lock").
Result<std::string, PackageError> read_dependency_lock_digest(
    const std::filesystem::path& dependency_lock);

// The manifest of a package whose files have the given digests: every key mapped to itself and
// to its digest, and the determinism record with the lock file's digest.
model::Manifest make_manifest(std::string_view document_id, model::Profile profile,
                              const model::ManifestInput& input,
                              const std::map<std::string, std::string>& digests,
                              std::string_view config_sha256, std::string_view lock_sha256);

// The manifest of `outputs`, with the lock file read now.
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

// A package being written. Its files go into a temporary folder in the package root as they are
// produced, each through the folder's descriptor, in a folder whose name no other writer can
// take; publish() writes the manifest last, flushes every file and folder to stable storage and
// makes the folder the package directory in one rename that never replaces anything, and only
// while that name still holds the folder written here. An unpublished package is removed when it
// is dropped (never a folder put in its place). Temporary folders of writers that died are
// removed once they are an hour old.
class StagedPackage final : public OutputSink {
 public:
  static Result<std::unique_ptr<StagedPackage>, PackageError> create(
      const std::filesystem::path& root, const std::filesystem::path& package_dir,
      std::string_view document_id);
  ~StagedPackage() override;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;

  // Writes the manifest and renames the folder into place: AlreadyExists when something took the
  // package directory's name first (this package is then removed on drop).
  Result<WriteOutcome, PackageError> publish(const model::Manifest& manifest);
  // Removes the unpublished package now, and the package root and document folder too when this
  // package created them and they are still empty: the disk is left as it was found.
  void discard();

 protected:
  Result<Unit, PackageError> store_open(const std::string& key) override;
  void store(std::string_view bytes) override;
  bool read_back(const std::string& key, std::uint64_t offset, std::uint64_t length,
                 const std::function<void(std::string_view)>& piece) override;
  Result<Unit, PackageError> store_close() override;

 private:
  struct State;
  explicit StagedPackage(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Writes a package held in memory under `root` (the ".quarvel" folder) at `package_dir`, as
// StagedPackage does; every key is checked before anything is created.
Result<WriteOutcome, PackageError> write_package(const std::filesystem::path& root,
                                                 const std::filesystem::path& package_dir,
                                                 std::string_view document_id,
                                                 const PackageOutputs& outputs,
                                                 const model::Manifest& manifest);

}  // namespace quarvel::package
