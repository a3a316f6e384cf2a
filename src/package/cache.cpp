// Cache lookup and verification. Files are read without following symbolic links, so a planted
// link can neither pass the digest check nor lead a later reader outside the package.
#include "package/cache.h"

#include <algorithm>
#include <map>

#include "model/ids.h"
#include "model/record_read.h"
#include "model/record_write.h"
#include "package/debug_text.h"
#include "package/outputs.h"
#include "package/package_write.h"
#include "package/platform.h"
#include "package/safe_path.h"

namespace quarvel::package {
namespace {

// Every verification failure below is reported as this mismatch, carrying the package directory,
// what was found and what was expected.
package_error::ConfigMismatch mismatch(const std::filesystem::path& dir, std::string found,
                                       std::string expected) {
  return package_error::ConfigMismatch{dir.string(), std::move(found), std::move(expected)};
}

std::string identity_text(std::string_view document_id, model::Profile profile) {
  return "document_id=" + std::string(document_id) +
         " profile=" + std::string(model::display_name(profile));
}

std::string input_text(const model::ManifestInput& input) {
  return "input filename=" + input.filename + " mime_type=" + input.mime_type +
         " sha256=" + input.sha256;
}

// True if any output key lies under recoverable/ and ends in .meta.json; lookup_cached_package
// treats such a MarkdownCanonical package as stale.
bool has_stale_recoverable_meta(const model::Manifest& manifest) {
  for (const auto& [key, value] : manifest.outputs) {
    if (key.starts_with("recoverable/") && key.ends_with(".meta.json")) return true;
  }
  return false;
}

// Takes the last path component and the text after its last dot, and compares that to png with
// ASCII case folded. dense/p1.PNG passes; dense/.png fails because its only dot starts the name,
// and dense/a.png.txt fails on txt.
bool ends_with_png_ignoring_case(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  constexpr std::string_view kPng = "png";
  for (std::size_t i = 0; i < 3; ++i) {
    auto c = static_cast<unsigned char>(ext[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(kPng[i])) return false;
  }
  return true;
}

// Counted in 64 bits and clamped, so a huge manifest cannot wrap the 32-bit page count.
std::uint32_t count_dense_pages(const model::Manifest& manifest) {
  std::uint64_t n = 0;
  for (const auto& [key, value] : manifest.outputs) {
    if (key.starts_with("dense/") && ends_with_png_ignoring_case(key)) ++n;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

// The manifest must be exactly what the writer produces, and its fixed members must hold the
// values every package of this request carries; otherwise a changed byte there would pass.
Result<Unit, PackageError> check_manifest_form(const std::filesystem::path& dir,
                                               const model::Manifest& manifest,
                                               std::string_view bytes,
                                               const model::ManifestInput& expected_input) {
  // Re-serializing the parsed manifest must reproduce the file byte for byte, so any spacing,
  // ordering or extra member the writer would not produce counts as a mismatch.
  if (serialize_manifest_file(manifest) != bytes) {
    return make_err(mismatch(dir, "manifest.json differs from its written form",
                             "manifest.json as the package writer writes it"));
  }
  // Exactly 64 lowercase hex digits; uppercase letters are rejected.
  const auto is_hex64 = [](std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char ch) {
             const auto c = static_cast<unsigned char>(ch);
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
  };
  if (manifest.schema_version != model::kSchemaVersion ||
      manifest.determinism.engine_version != "0.1.0") {
    return make_err(mismatch(dir,
                             "schema_version=" + manifest.schema_version +
                                 " engine_version=" + manifest.determinism.engine_version,
                             "schema_version=0.1.0 engine_version=0.1.0"));
  }
  // A package from this writer never records a pdfium digest.
  if (manifest.determinism.pdfium_sha256) {
    return make_err(mismatch(dir, "pdfium_sha256=" + *manifest.determinism.pdfium_sha256,
                             "pdfium_sha256=null"));
  }
  // Only the form of the lock digest is checked here; it is not compared with the current lock
  // file.
  if (!is_hex64(manifest.determinism.dependency_lock_sha256)) {
    return make_err(
        mismatch(dir, "dependency_lock_sha256=" + manifest.determinism.dependency_lock_sha256,
                 "dependency_lock_sha256=<sha256>"));
  }
  // The recorded input filename, MIME type and digest must equal those of the request.
  if (manifest.input != expected_input) {
    return make_err(mismatch(dir, input_text(manifest.input), input_text(expected_input)));
  }
  return Unit{};
}

// Builds the slash-separated key that manifest.outputs uses from a walked entry's components.
std::string join_key(const std::vector<std::string>& components) {
  std::string key;
  for (const std::string& c : path_components_to_strings(components)) {
    if (!key.empty()) key += '/';
    key += c;
  }
  return key;
}

// The converse of the digest loop in verify_cached_package: that loop shows each listed file
// exists and matches, this walk shows nothing else is present. A link or special file anywhere
// fails, and only manifest.json at the top level may go unlisted.
Result<Unit, PackageError> check_all_files_listed(
    const std::filesystem::path& dir, const std::map<std::string, std::string>& outputs) {
  auto walked = platform::walk_files(dir);
  if (!walked.ok()) {
    const platform::WalkError& e = walked.error();
    return make_err(package_error::Io{e.operation, e.path.string(), e.error.message});
  }
  for (const platform::WalkEntry& entry : *walked) {
    const std::string key = join_key(entry.components);
    if (!entry.regular) {
      return make_err(mismatch(dir, "linked or special file " + key,
                               "only regular files and folders in the package"));
    }
    if (entry.components.size() == 1 && entry.components[0] == "manifest.json") continue;
    if (!outputs.contains(key)) {
      return make_err(
          mismatch(dir, "unlisted file " + key, "all package files listed in manifest.outputs"));
    }
  }
  return Unit{};
}

// Any read or parse failure yields nullopt rather than an error, so a record that cannot be read
// only leaves its statistic at the default.
template <typename T, typename Reader>
std::optional<T> read_cached_record(const std::filesystem::path& dir, const char* name,
                                    Reader&& reader) {
  auto bytes = platform::read_file_beneath(dir, {name});
  if (!bytes.ok()) return std::nullopt;
  auto parsed = reader(*bytes);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

// Returns each listed file's length, keyed as in manifest.outputs. Both maps have unique keys, so
// equal sizes plus a digest found for every output key mean the two key sets are identical.
Result<std::map<std::string, std::uint64_t>, PackageError> verify_cached_package(
    const std::filesystem::path& dir, const model::Manifest& manifest) {
  if (manifest.outputs.size() != manifest.outputs_sha256.size()) {
    return make_err(
        mismatch(dir,
                 "outputs=" + std::to_string(manifest.outputs.size()) +
                     " outputs_sha256=" + std::to_string(manifest.outputs_sha256.size()),
                 "matching output and digest maps"));
  }
  // Every output the profile requires must be listed and map to its own path before any file is
  // read.
  for (const std::string& key : expected_outputs(manifest.profile)) {
    const auto it = manifest.outputs.find(key);
    if (it == manifest.outputs.end() || it->second != key) {
      const std::string quoted = debug_quoted(key);
      return make_err(mismatch(dir, "outputs[" + quoted + "] missing or not self-mapped",
                               "outputs[" + quoted + "]=" + quoted));
    }
  }
  std::map<std::string, std::uint64_t> lengths;
  for (const auto& [key, value] : manifest.outputs) {
    if (value != key) {
      return make_err(mismatch(dir, "outputs[" + debug_quoted(key) + "]=" + debug_quoted(value),
                               "self-mapped deterministic output path"));
    }
    // A key is opened only if it passes check_safe_relative_path, and then only beneath dir.
    auto rel = check_safe_relative_path(key);
    if (!rel.ok()) {
      return make_err(
          mismatch(dir, "unsafe output path " + debug_quoted(key), "safe relative output path"));
    }
    const auto digest = manifest.outputs_sha256.find(key);
    if (digest == manifest.outputs_sha256.end()) {
      return make_err(mismatch(dir, "outputs_sha256[" + debug_quoted(key) + "] missing",
                               "outputs_sha256[" + debug_quoted(key) + "]=<sha256>"));
    }
    const std::filesystem::path file = dir / rel->path();
    // Hashed as it streams by: a package can be far larger than what is worth holding at once.
    model::Sha256Hasher hasher;
    auto length = platform::stream_file_beneath(
        dir, rel->components, [&hasher](std::string_view piece) { hasher.update(piece); });
    // A key naming a link or special file is a mismatch rather than an I/O error, giving the same
    // verdict as the walk.
    if (!length.ok()) {
      if (length.error().kind == platform::ErrorKind::NotRegular) {
        return make_err(mismatch(dir, "linked or special file " + key,
                                 "only regular files and folders in the package"));
      }
      return make_err(
          package_error::Io{"read cached output", file.string(), length.error().message});
    }
    const std::string actual = hasher.finish_hex();
    if (actual != digest->second) {
      return make_err(mismatch(dir, key + " sha256=" + actual, key + " sha256=" + digest->second));
    }
    lengths.emplace(key, *length);
  }
  if (auto listed = check_all_files_listed(dir, manifest.outputs); !listed.ok()) {
    return make_err(std::move(listed).error());
  }
  return lengths;
}

// Returns an empty optional for a miss: no manifest, or a stale package just removed. Once a
// manifest is present, any disagreement is an error rather than a miss. Checks run from cheapest
// to dearest: identity, manifest form, every file's digest, then the diagnostics and statistics.
Result<std::optional<PackageReport>, PackageError> lookup_cached_package(const CacheQuery& q) {
  const std::filesystem::path& dir = q.package_dir;
  const std::filesystem::path manifest_path = dir / "manifest.json";
  // Any failure to find the manifest counts as a miss, except a link or special file in its place,
  // which is an error.
  if (auto present = platform::stat_file_beneath(dir, {"manifest.json"}); !present.ok()) {
    if (present.error().kind == platform::ErrorKind::NotRegular) {
      return make_err(mismatch(dir, "linked or special file manifest.json",
                               "only regular files and folders in the package"));
    }
    return std::optional<PackageReport>();
  }
  auto bytes = platform::read_file_beneath(dir, {"manifest.json"});
  if (!bytes.ok()) {
    return make_err(
        package_error::Io{"read manifest", manifest_path.string(), bytes.error().message});
  }
  auto parsed = model::read_manifest_json(*bytes);
  if (!parsed.ok()) {
    return make_err(package_error::Json{manifest_path.string(), parsed.error().display()});
  }
  model::Manifest manifest = std::move(parsed).value();

  // The package directory's name is derived from the config digest, so a different digest here
  // means the directory holds something other than this request's package.
  if (manifest.determinism.config_sha256 != q.config_sha256) {
    return make_err(
        mismatch(dir, manifest.determinism.config_sha256, std::string(q.config_sha256)));
  }
  if (manifest.document_id != q.document_id || manifest.profile != q.profile) {
    return make_err(mismatch(dir, identity_text(manifest.document_id, manifest.profile),
                             identity_text(q.document_id, q.profile)));
  }
  // A MarkdownCanonical package listing recoverable meta files is discarded and reported as a
  // miss, so the caller builds it afresh.
  if (q.profile == model::Profile::MarkdownCanonical && has_stale_recoverable_meta(manifest)) {
    // Move the stale package out of sight in one step, then delete it, so that no reader ever
    // meets a half-deleted package under the real name.
    const std::filesystem::path root = dir.parent_path().parent_path();
    const std::filesystem::path aside =
        root / ("." + std::string(q.document_id) + ".stale." +
                std::to_string(platform::process_id()) + "." + std::to_string(next_temp_counter()));
    if (auto moved = platform::rename_no_replace(dir, aside); !moved.ok()) {
      // Another build moved it away first: there is nothing left to reuse.
      if (moved.error().kind == platform::ErrorKind::NotFound) {
        return std::optional<PackageReport>();
      }
      return make_err(package_error::Io{"remove stale recoverable package", dir.string(),
                                        moved.error().message});
    }
    // If this fails, the renamed copy stays behind, but the real name is already free.
    if (auto removed = platform::remove_tree(aside); !removed.ok()) {
      return make_err(package_error::Io{"remove stale recoverable package", aside.string(),
                                        removed.error().message});
    }
    return std::optional<PackageReport>();
  }
  if (auto form = check_manifest_form(dir, manifest, *bytes, q.input); !form.ok()) {
    return make_err(std::move(form).error());
  }
  auto lengths = verify_cached_package(dir, manifest);
  if (!lengths.ok()) return make_err(std::move(lengths).error());

  const std::filesystem::path diagnostics_path = dir / "diagnostics.json";
  auto diag_bytes = platform::read_file_beneath(dir, {"diagnostics.json"});
  if (!diag_bytes.ok()) {
    return make_err(package_error::Io{"read diagnostics", diagnostics_path.string(),
                                      diag_bytes.error().message});
  }
  auto diagnostics = model::read_diagnostics_file_json(*diag_bytes);
  if (!diagnostics.ok()) {
    return make_err(package_error::Json{diagnostics_path.string(), diagnostics.error().display()});
  }

  PackageReport report;
  // Pages stay at one when the document record is missing or unreadable.
  report.stats.pages = 1;
  // The records are counted as they are read, not kept: a package can be far larger than what
  // is worth holding as records.
  if (manifest.outputs_sha256.contains("document.ir.json")) {
    std::uint64_t blocks = 0;
    const auto count = [&blocks](std::string_view bytes) {
      return model::read_document_json_each_block(bytes, [&blocks](model::Block&&) { ++blocks; });
    };
    if (auto doc = read_cached_record<model::Document>(dir, "document.ir.json", count)) {
      report.stats.blocks = blocks;
      report.stats.pages = doc->source.page_count.value_or(1);
    }
  }
  if (manifest.outputs_sha256.contains("factsheet.json")) {
    if (auto facts = read_cached_record<std::uint64_t>(dir, "factsheet.json",
                                                       &model::count_factsheet_file_items_json)) {
      report.stats.facts = *facts;
    }
  }
  // Dense pages are counted from the manifest's keys, not from the files on disk.
  report.stats.dense_pages = count_dense_pages(manifest);

  // Verification has just read every listed file; the accounting needs only their lengths.
  report.token_accounting = token_accounting_from_lengths(q.input_length, *lengths);

  // cached marks the report as reused, and its diagnostics come from the stored file rather than a
  // new run.
  report.manifest = std::move(manifest);
  report.diagnostics = std::move(diagnostics->diagnostics);
  report.package_dir = dir;
  report.cached = true;
  report.document_id = std::string(q.document_id);
  report.profile = q.profile;
  report.config_sha256 = std::string(q.config_sha256);
  return std::optional<PackageReport>(std::move(report));
}

}  // namespace quarvel::package
