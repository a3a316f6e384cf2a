// Manifest building and the atomic, durable package write.
#include "package/package_write.h"

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "model/ids.h"
#include "model/record_write.h"
#include "package/platform.h"
#include "package/safe_path.h"

#ifndef QUARVEL_DEPENDENCY_LOCK_PATH
#error "QUARVEL_DEPENDENCY_LOCK_PATH must name the dependency lock file"
#endif

namespace quarvel::package {
namespace {

// The builder's only mutable global: it keeps the aside names of overlapping calls distinct.
std::atomic<std::uint64_t> g_temp_counter{0};

PackageError io(std::string context, const std::filesystem::path& path,
                const platform::SysError& error) {
  return package_error::Io{std::move(context), path.string(), error.message};
}

// Temporary folders older than this, by the file system's clock, belong to writers that died:
// no build spends an hour without creating a file in its folder.
constexpr std::int64_t kStaleTempSeconds = 60 * 60;

// Whether a name in the package root is that of a temporary package folder.
bool is_temp_dir_name(std::string_view name) {
  return name.starts_with('.') && name.find(".tmp.") != std::string_view::npos;
}

// Removes the temporary folders of writers that crashed. `now` is the modification time of the
// folder this writer has just created: the file system's own clock, the one that stamped the
// others. Best effort: a folder another cleaner removes first is no failure.
void remove_stale_temp_dirs(const std::filesystem::path& root, std::int64_t now) {
  auto entries = platform::list_dir(root, is_temp_dir_name);
  if (!entries.ok()) return;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.is_dir) continue;
    if (entry.identity.mtime_seconds > now - kStaleTempSeconds) continue;
    (void)platform::remove_tree(root / entry.name);
  }
}

// Whether `path` still names the folder with `identity` (links not followed).
bool still_names(const std::filesystem::path& path, const platform::FileIdentity& identity) {
  auto now = platform::identity_at(path);
  return now.ok() && now->same_object(identity);
}

// Removes this writer's temporary folder on failure, but only while its path still names the
// folder this writer created: whatever was put there instead belongs to someone else.
class TempDirGuard {
 public:
  TempDirGuard(std::filesystem::path path, platform::FileIdentity identity)
      : path_(std::move(path)), identity_(identity) {}
  ~TempDirGuard() {
    if (armed_ && still_names(path_, identity_)) (void)platform::remove_tree(path_);
  }
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  void dismiss() { armed_ = false; }

 private:
  std::filesystem::path path_;
  platform::FileIdentity identity_;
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

  // Every key is checked before anything is created, so a refused key leaves nothing behind.
  std::vector<std::pair<SafeRelativePath, const std::string*>> files;
  files.reserve(outputs.size());
  for (const auto& [key, bytes] : outputs) {
    auto rel = check_safe_relative_path(key);
    if (!rel.ok()) {
      return make_err(package_error::Io{"validate package path", key,
                                        "package output path must be relative and traversal-free"});
    }
    files.emplace_back(std::move(rel).value(), &bytes);
  }

  // A name no other writer can take: the process id alone repeats across pid namespaces
  // (containers sharing a volume), so 128 bits from the kernel's random source follow it. The
  // random part only names this temporary folder; no byte of the package depends on it.
  auto random = platform::random_hex(16);
  if (!random.ok()) return make_err(io("name temp package", root, random.error()));
  const std::filesystem::path temp =
      root / ("." + std::string(document_id) + ".tmp." + std::to_string(platform::process_id()) +
              "." + *random);
  // Exclusive: an existing folder of that name is never shared, nor removed.
  auto created = platform::create_dir_exclusive_open(temp);
  if (!created.ok()) return make_err(io("create temp package", temp, created.error()));
  const platform::DirHandle folder = std::move(created).value();
  auto identity = platform::identity_of(folder);
  if (!identity.ok()) return make_err(io("create temp package", temp, identity.error()));
  TempDirGuard guard(temp, *identity);
  remove_stale_temp_dirs(root, identity->mtime_seconds);

  // Every file is created through the folder's descriptor: a folder put in its place by name
  // receives nothing. Sub-folders stay open to be flushed once their files are written.
  std::map<std::string, platform::DirHandle> subdirs;  // "a" and "a/b", by key prefix
  for (const auto& [rel, bytes] : files) {
    const platform::DirHandle* dir = &folder;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < rel.components.size(); ++i) {
      if (!prefix.empty()) prefix += '/';
      prefix += rel.components[i];
      auto found = subdirs.find(prefix);
      if (found == subdirs.end()) {
        auto opened = platform::open_or_create_subdir(*dir, rel.components[i]);
        if (!opened.ok()) {
          return make_err(io("create package subdir", temp / prefix, opened.error()));
        }
        found = subdirs.emplace(prefix, std::move(opened).value()).first;
      }
      dir = &found->second;
    }
    if (auto r = platform::write_new_file_at(*dir, rel.components.back(), *bytes); !r.ok()) {
      return make_err(io("write package file", temp / rel.path(), r.error()));
    }
  }
  const std::filesystem::path manifest_path = temp / "manifest.json";
  if (auto r =
          platform::write_new_file_at(folder, "manifest.json", serialize_manifest_file(manifest));
      !r.ok()) {
    return make_err(io("write manifest", manifest_path, r.error()));
  }
  // Deepest folders first, the temporary folder last: after the rename a reader must never
  // find a package whose files or folders are not yet on disk.
  for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) {
    if (auto r = platform::sync_dir(it->second); !r.ok()) {
      return make_err(io("sync package subdir", temp / it->first, r.error()));
    }
  }
  if (auto r = platform::sync_dir(folder); !r.ok()) {
    return make_err(io("sync temp package", temp, r.error()));
  }

  // Only the folder written here may become the package: if the name now holds another one,
  // the build fails rather than publish files it never wrote.
  const platform::SysError replaced{
      platform::ErrorKind::Other, "the temporary package folder was replaced while it was written"};
  if (!still_names(temp, *identity)) return make_err(io("check temp package", temp, replaced));
  if (auto r = platform::rename_no_replace(temp, package_dir); !r.ok()) {
    if (r.error().kind == platform::ErrorKind::Exists) return WriteOutcome::AlreadyExists;
    return make_err(io("rename package", package_dir, r.error()));
  }
  guard.dismiss();
  if (!still_names(package_dir, *identity)) {
    return make_err(io("check package", package_dir, replaced));
  }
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
