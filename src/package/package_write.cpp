// Manifest building and the atomic, durable package write.
#include "package/package_write.h"

#include <atomic>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "model/ids.h"
#include "model/program_files.h"
#include "model/record_write.h"
#include "package/platform.h"
#include "package/safe_path.h"

#if !defined(QUARVEL_DEPENDENCY_LOCK_FILE_NAME) || !defined(QUARVEL_DEPENDENCY_LOCK_INSTALL_DIR)
#error "the build must name the dependency lock file and its folder in an installation"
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
  // The lock travels with the program: beside it in the build tree, in share/quarvel of an
  // installation. When it is in neither place, the installation's place is the one a failed read
  // names.
  const std::vector<std::filesystem::path> places = model::program_file_places(
      QUARVEL_DEPENDENCY_LOCK_FILE_NAME, QUARVEL_DEPENDENCY_LOCK_INSTALL_DIR);
  return model::first_present(places).value_or(places.back());
}

Result<std::string, PackageError> read_dependency_lock_digest(
    const std::filesystem::path& dependency_lock) {
  auto lock = platform::read_regular_file(dependency_lock, UINT64_MAX);
  if (!lock.ok()) {
    return make_err(
        io("read " + dependency_lock.filename().string(), dependency_lock, lock.error()));
  }
  return model::sha256_hex_string(*lock);
}

model::Manifest make_manifest(std::string_view document_id, model::Profile profile,
                              const model::ManifestInput& input,
                              const std::map<std::string, std::string>& digests,
                              std::string_view config_sha256, std::string_view lock_sha256) {
  model::Manifest manifest;
  for (const auto& [key, digest] : digests) {
    manifest.outputs.emplace_hint(manifest.outputs.end(), key, key);
    manifest.outputs_sha256.emplace_hint(manifest.outputs_sha256.end(), key, digest);
  }
  manifest.document_id = std::string(document_id);
  manifest.profile = profile;
  manifest.input = input;
  manifest.determinism.engine_version = "0.1.0";
  manifest.determinism.config_sha256 = std::string(config_sha256);
  manifest.determinism.dependency_lock_sha256 = std::string(lock_sha256);
  return manifest;
}

Result<model::Manifest, PackageError> build_manifest(std::string_view document_id,
                                                     model::Profile profile,
                                                     const model::ManifestInput& input,
                                                     const PackageOutputs& outputs,
                                                     std::string_view config_sha256,
                                                     const std::filesystem::path& dependency_lock) {
  std::map<std::string, std::string> digests;
  for (const auto& [key, bytes] : outputs) {
    digests.emplace_hint(digests.end(), key, model::sha256_hex_string(bytes));
  }
  auto lock = read_dependency_lock_digest(dependency_lock);
  if (!lock.ok()) return make_err(std::move(lock).error());
  return make_manifest(document_id, profile, input, digests, config_sha256, *lock);
}

std::string serialize_manifest_file(const model::Manifest& manifest) {
  std::string bytes = model::manifest_to_pretty_json(manifest);
  bytes += '\n';
  return bytes;
}

std::uint64_t next_temp_counter() {
  return g_temp_counter.fetch_add(1);
}

// ---- The staged package ----

struct StagedPackage::State {
  std::filesystem::path root;
  std::filesystem::path package_dir;
  std::filesystem::path temp;
  platform::DirHandle folder;
  platform::FileIdentity identity;
  std::optional<TempDirGuard> guard;
  // Folders this package created on the way to the temporary one, outermost first: removed again
  // (when empty) if the package is discarded.
  std::vector<std::filesystem::path> created;
  // Sub-folders by key prefix ("a", "a/b"), held open to be flushed once their files are written.
  std::map<std::string, platform::DirHandle> subdirs;
  // Where each written file lives: the prefix of its folder ("" for the top) and its name.
  std::map<std::string, std::pair<std::string, std::string>> locations;

  // The file being written, with bytes gathered for fewer, larger writes.
  platform::NewFile file;
  std::filesystem::path file_path;
  std::string buffer;
  std::optional<PackageError> error;  // the first failure while writing the open file
  bool published = false;

  const platform::DirHandle& dir_of(const std::string& prefix) const {
    return prefix.empty() ? folder : subdirs.at(prefix);
  }
  void flush() {
    if (buffer.empty()) return;
    if (!error) {
      if (auto r = platform::write_to(file, buffer); !r.ok()) {
        error = io("write package file", file_path, r.error());
      }
    }
    buffer.clear();
  }
};

namespace {
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
}  // namespace

StagedPackage::StagedPackage(std::unique_ptr<State> state) : state_(std::move(state)) {}

StagedPackage::~StagedPackage() {
  if (state_ == nullptr || state_->published) return;
  state_->file = platform::NewFile();
  state_->subdirs.clear();
  state_->guard.reset();  // removes the temporary folder, if it is still ours
}

void StagedPackage::discard() {
  if (state_ == nullptr || state_->published) return;
  state_->file = platform::NewFile();
  state_->subdirs.clear();
  state_->guard.reset();
  for (auto it = state_->created.rbegin(); it != state_->created.rend(); ++it) {
    platform::remove_empty_dir(*it);
  }
}

Result<std::unique_ptr<StagedPackage>, PackageError> StagedPackage::create(
    const std::filesystem::path& root, const std::filesystem::path& package_dir,
    std::string_view document_id) {
  auto state = std::make_unique<State>();
  state->root = root;
  state->package_dir = package_dir;
  // Made a package before anything can fail, so that a failure removes what was created.
  std::unique_ptr<StagedPackage> staged(new StagedPackage(std::move(state)));
  State& st = *staged->state_;
  auto made_root = platform::create_dir_all_listed(root);
  if (!made_root.ok()) return make_err(io("create package root", root, made_root.error()));
  st.created = std::move(made_root).value();
  const std::filesystem::path parent = package_dir.parent_path();
  if (!parent.empty()) {
    auto made = platform::create_dir_all_listed(parent);
    if (!made.ok()) return make_err(io("create package parent", parent, made.error()));
    st.created.insert(st.created.end(), made->begin(), made->end());
  }

  // A name no other writer can take: the process id alone repeats across pid namespaces
  // (containers sharing a volume), so 128 bits from the kernel's random source follow it. The
  // random part only names this temporary folder; no byte of the package depends on it.
  auto random = platform::random_hex(16);
  if (!random.ok()) return make_err(io("name temp package", root, random.error()));
  st.temp = root / ("." + std::string(document_id) + ".tmp." +
                    std::to_string(platform::process_id()) + "." + *random);
  // Exclusive: an existing folder of that name is never shared, nor removed.
  auto created = platform::create_dir_exclusive_open(st.temp);
  if (!created.ok()) return make_err(io("create temp package", st.temp, created.error()));
  st.folder = std::move(created).value();
  auto identity = platform::identity_of(st.folder);
  if (!identity.ok()) return make_err(io("create temp package", st.temp, identity.error()));
  st.identity = *identity;
  st.guard.emplace(st.temp, st.identity);
  remove_stale_temp_dirs(root, st.identity.mtime_seconds);
  return staged;
}

Result<Unit, PackageError> StagedPackage::store_open(const std::string& key) {
  State& st = *state_;
  auto rel = check_safe_relative_path(key);
  if (!rel.ok()) {
    return make_err(package_error::Io{"validate package path", key,
                                      "package output path must be relative and traversal-free"});
  }
  // Every file is created through the folder's descriptor: a folder put in its place by name
  // receives nothing.
  const platform::DirHandle* dir = &st.folder;
  std::string prefix;
  for (std::size_t i = 0; i + 1 < rel->components.size(); ++i) {
    if (!prefix.empty()) prefix += '/';
    prefix += rel->components[i];
    auto found = st.subdirs.find(prefix);
    if (found == st.subdirs.end()) {
      auto opened = platform::open_or_create_subdir(*dir, rel->components[i]);
      if (!opened.ok()) {
        return make_err(io("create package subdir", st.temp / prefix, opened.error()));
      }
      found = st.subdirs.emplace(prefix, std::move(opened).value()).first;
    }
    dir = &found->second;
  }
  st.file_path = st.temp / rel->path();
  auto file = platform::create_file_at(*dir, rel->components.back());
  if (!file.ok()) return make_err(io("write package file", st.file_path, file.error()));
  st.file = std::move(file).value();
  st.error.reset();
  st.buffer.clear();
  st.locations[key] = {prefix, rel->components.back()};
  return Unit{};
}

void StagedPackage::store(std::string_view bytes) {
  State& st = *state_;
  if (st.buffer.size() + bytes.size() > kWriteBytes) st.flush();
  if (bytes.size() >= kWriteBytes) {
    if (!st.error) {
      if (auto r = platform::write_to(st.file, bytes); !r.ok()) {
        st.error = io("write package file", st.file_path, r.error());
      }
    }
    return;
  }
  st.buffer.append(bytes);
}

bool StagedPackage::read_back(const std::string& key, std::uint64_t offset, std::uint64_t length,
                              const std::function<void(std::string_view)>& piece) {
  State& st = *state_;
  const auto where = st.locations.find(key);
  if (where == st.locations.end()) {
    if (!st.error) {
      st.error = io("copy package file", st.temp / key,
                    platform::SysError{platform::ErrorKind::NotFound, "no such package file"});
    }
    return true;
  }
  const auto& [prefix, name] = where->second;
  auto r = platform::read_range_at(st.dir_of(prefix), name, offset, length, piece);
  if (!r.ok() && !st.error) st.error = io("copy package file", st.temp / key, r.error());
  return true;
}

Result<Unit, PackageError> StagedPackage::store_close() {
  State& st = *state_;
  st.flush();
  if (auto r = platform::finish_file(st.file); !r.ok() && !st.error) {
    st.error = io("write package file", st.file_path, r.error());
  }
  if (st.error) return make_err(std::move(*st.error));
  return Unit{};
}

Result<WriteOutcome, PackageError> StagedPackage::publish(const model::Manifest& manifest) {
  State& st = *state_;
  const std::filesystem::path manifest_path = st.temp / "manifest.json";
  {
    auto file = platform::create_file_at(st.folder, "manifest.json");
    if (!file.ok()) return make_err(io("write manifest", manifest_path, file.error()));
    if (auto r = platform::write_to(*file, serialize_manifest_file(manifest)); !r.ok()) {
      return make_err(io("write manifest", manifest_path, r.error()));
    }
    if (auto r = platform::finish_file(*file); !r.ok()) {
      return make_err(io("write manifest", manifest_path, r.error()));
    }
  }
  // Every file, the manifest last, then the deepest folders first and the temporary folder last:
  // after the rename a reader must never find a package whose files or folders are not yet on
  // disk. The files were only closed, their writing out begun, so that one flush here commits
  // them all rather than one flush per file as each was written.
  for (const auto& [key, where] : st.locations) {
    const auto& [prefix, name] = where;
    if (auto r = platform::sync_file_at(st.dir_of(prefix), name); !r.ok()) {
      return make_err(io("write package file", st.temp / key, r.error()));
    }
  }
  if (auto r = platform::sync_file_at(st.folder, "manifest.json"); !r.ok()) {
    return make_err(io("write manifest", manifest_path, r.error()));
  }
  for (auto it = st.subdirs.rbegin(); it != st.subdirs.rend(); ++it) {
    if (auto r = platform::sync_dir(it->second); !r.ok()) {
      return make_err(io("sync package subdir", st.temp / it->first, r.error()));
    }
  }
  if (auto r = platform::sync_dir(st.folder); !r.ok()) {
    return make_err(io("sync temp package", st.temp, r.error()));
  }

  // Only the folder written here may become the package: if the name now holds another one,
  // the build fails rather than publish files it never wrote.
  const platform::SysError replaced{
      platform::ErrorKind::Other, "the temporary package folder was replaced while it was written"};
  if (!still_names(st.temp, st.identity)) {
    return make_err(io("check temp package", st.temp, replaced));
  }
  const std::filesystem::path parent = st.package_dir.parent_path();
  auto renamed = platform::rename_no_replace(st.temp, st.package_dir);
  if (!renamed.ok() && renamed.error().kind == platform::ErrorKind::NotFound && !parent.empty()) {
    // The document folder was removed meanwhile (a build that created it gave up): make it
    // again, once.
    if (platform::create_dir_all(parent).ok()) {
      renamed = platform::rename_no_replace(st.temp, st.package_dir);
    }
  }
  if (!renamed.ok()) {
    if (renamed.error().kind == platform::ErrorKind::Exists) return WriteOutcome::AlreadyExists;
    return make_err(io("rename package", st.package_dir, renamed.error()));
  }
  st.guard->dismiss();
  st.published = true;
  if (!still_names(st.package_dir, st.identity)) {
    return make_err(io("check package", st.package_dir, replaced));
  }
  if (!parent.empty()) {
    if (auto r = platform::sync_dir(parent); !r.ok()) {
      return make_err(io("sync package parent", parent, r.error()));
    }
  }
  if (auto r = platform::sync_dir(st.root); !r.ok()) {
    return make_err(io("sync package root", st.root, r.error()));
  }
  return WriteOutcome::Written;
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
  for (const auto& [key, bytes] : outputs) {
    if (!check_safe_relative_path(key).ok()) {
      return make_err(package_error::Io{"validate package path", key,
                                        "package output path must be relative and traversal-free"});
    }
  }
  auto staged = StagedPackage::create(root, package_dir, document_id);
  if (!staged.ok()) return make_err(std::move(staged).error());
  for (const auto& [key, bytes] : outputs) {
    if (auto added = (*staged)->add(key, bytes); !added.ok()) {
      return make_err(std::move(added).error());
    }
  }
  return (*staged)->publish(manifest);
}

}  // namespace quarvel::package
