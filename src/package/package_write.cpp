// Manifest building and the atomic, durable package write.
#include "package/package_write.h"

#include <atomic>
#include <set>

#include "model/ids.h"
#include "model/record_write.h"
#include "package/platform.h"
#include "package/safe_path.h"

#ifndef QUARVEL_DEPENDENCY_LOCK_PATH
#error "QUARVEL_DEPENDENCY_LOCK_PATH must name the dependency lock file"
#endif

namespace quarvel::package {
namespace {

// The builder's only mutable global: it keeps temporary names of overlapping calls distinct.
std::atomic<std::uint64_t> g_temp_counter{0};

PackageError io(std::string context, const std::filesystem::path& path,
                const platform::SysError& error) {
  return package_error::Io{std::move(context), path.string(), error.message};
}

// Removes the temporary directory unless the rename has taken it over.
class TempDirGuard {
 public:
  explicit TempDirGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempDirGuard() {
    if (armed_) (void)platform::remove_tree(path_);
  }
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  void dismiss() { armed_ = false; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

}  // namespace

std::filesystem::path default_dependency_lock_path() {
  return QUARVEL_DEPENDENCY_LOCK_PATH;
}

Result<model::Manifest, PackageError> build_manifest(std::string_view document_id,
                                                     model::Profile profile,
                                                     const model::ManifestInput& input,
                                                     const PackageOutputs& outputs,
                                                     std::string_view config_sha256,
                                                     const std::filesystem::path& dependency_lock) {
  model::Manifest manifest;
  for (const auto& [key, bytes] : outputs) {
    manifest.outputs.emplace(key, key);
    manifest.outputs_sha256.emplace(key, model::sha256_hex_string(bytes));
  }
  manifest.document_id = std::string(document_id);
  manifest.profile = profile;
  manifest.input = input;
  manifest.determinism.engine_version = "0.1.0";
  manifest.determinism.config_sha256 = std::string(config_sha256);
  auto lock = platform::read_file(dependency_lock, UINT64_MAX);
  if (!lock.ok()) {
    return make_err(
        io("read " + dependency_lock.filename().string(), dependency_lock, lock.error()));
  }
  manifest.determinism.dependency_lock_sha256 = model::sha256_hex_string(*lock);
  return manifest;
}

std::string serialize_manifest_file(const model::Manifest& manifest) {
  std::string bytes = model::manifest_to_pretty_json(manifest);
  bytes += '\n';
  return bytes;
}

std::uint64_t next_temp_counter() {
  return g_temp_counter.fetch_add(1);
}

Result<WriteOutcome, PackageError> write_package(const std::filesystem::path& root,
                                                 const std::filesystem::path& package_dir,
                                                 std::string_view document_id,
                                                 const PackageOutputs& outputs,
                                                 const model::Manifest& manifest) {
  if (auto r = platform::create_dir_all(root); !r.ok()) {
    return make_err(io("create package root", root, r.error()));
  }
  const std::filesystem::path parent = package_dir.parent_path();
  if (!parent.empty()) {
    if (auto r = platform::create_dir_all(parent); !r.ok()) {
      return make_err(io("create package parent", parent, r.error()));
    }
  }
  if (platform::exists_no_follow(package_dir)) return WriteOutcome::AlreadyExists;

  const std::uint64_t counter = next_temp_counter();
  const std::filesystem::path temp =
      root / ("." + std::string(document_id) + ".tmp." + std::to_string(platform::process_id()) +
              "." + std::to_string(counter));
  if (platform::exists_no_follow(temp)) {
    if (auto r = platform::remove_tree(temp); !r.ok()) {
      return make_err(io("remove stale temp package", temp, r.error()));
    }
  }
  // Exclusive: a directory that reappeared since the removal is never shared.
  if (auto r = platform::create_dir_exclusive(temp); !r.ok()) {
    return make_err(io("create temp package", temp, r.error()));
  }
  TempDirGuard guard(temp);

  std::set<std::filesystem::path> subdirs;
  for (const auto& [key, bytes] : outputs) {
    auto rel = check_safe_relative_path(key);
    if (!rel.ok()) {
      return make_err(package_error::Io{"validate package path", key,
                                        "package output path must be relative and traversal-free"});
    }
    const std::filesystem::path target = temp / rel->path();
    const std::filesystem::path dir = target.parent_path();
    if (dir != temp && subdirs.insert(dir).second) {
      if (auto r = platform::create_dir_all(dir); !r.ok()) {
        return make_err(io("create package subdir", dir, r.error()));
      }
      // Every folder between the temporary directory and the file must reach the disk too.
      for (std::filesystem::path p = dir.parent_path(); p != temp && p.has_relative_path();
           p = p.parent_path()) {
        subdirs.insert(p);
      }
    }
    if (auto r = platform::write_new_file_durable(target, bytes); !r.ok()) {
      return make_err(io("write package file", target, r.error()));
    }
  }
  const std::filesystem::path manifest_path = temp / "manifest.json";
  if (auto r = platform::write_new_file_durable(manifest_path, serialize_manifest_file(manifest));
      !r.ok()) {
    return make_err(io("write manifest", manifest_path, r.error()));
  }
  // Deepest folders first, the temporary directory last: after the rename a reader must never
  // find a package whose files or folders are not yet on disk.
  for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) {
    if (auto r = platform::sync_dir(*it); !r.ok()) {
      return make_err(io("sync package subdir", *it, r.error()));
    }
  }
  if (auto r = platform::sync_dir(temp); !r.ok()) {
    return make_err(io("sync temp package", temp, r.error()));
  }

  if (auto r = platform::rename_no_replace(temp, package_dir); !r.ok()) {
    if (r.error().kind == platform::ErrorKind::Exists) return WriteOutcome::AlreadyExists;
    return make_err(io("rename package", package_dir, r.error()));
  }
  guard.dismiss();
  if (!parent.empty()) {
    if (auto r = platform::sync_dir(parent); !r.ok()) {
      return make_err(io("sync package parent", parent, r.error()));
    }
  }
  if (auto r = platform::sync_dir(root); !r.ok()) {
    return make_err(io("sync package root", root, r.error()));
  }
  return WriteOutcome::Written;
}

}  // namespace quarvel::package
