// rehydrate_record: serves the exact text behind one recoverable record. Nothing it reads is
// trusted: ids and paths are checked, links are never followed, and the text must match its digest.
#include <algorithm>

#include "model/ids.h"
#include "model/record_read.h"
#include "model/unicode.h"
#include "package/package.h"
#include "package/platform.h"
#include "package/safe_path.h"
#include "package/utf8_check.h"

namespace quarvel::package {
namespace {

bool has_control_char(std::string_view text) {
  // Flags bytes below 0x20 and DEL; bytes from 0x80 up pass, so multi-byte UTF-8 is allowed while
  // a tab or newline in an id or location is rejected.
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

// The record id a missing file stands for: its stem without any trailing ".meta".
std::string stem_id(const std::filesystem::path& path) {
  // A path ending in a separator has an empty filename and yields "<unknown>".
  const std::filesystem::path name = path.filename();
  if (name.empty()) return "<unknown>";
  // For recoverable/abc.meta.json the stem is abc.meta and the loop below strips it to abc;
  // abc.meta.meta.json also ends as abc.
  std::string stem = name.stem().string();
  if (!model::is_valid_utf8(stem)) return "<unknown>";
  while (stem.ends_with(".meta")) stem.resize(stem.size() - 5);
  return stem;
}

RehydrateError rehydrate_io_error(std::string operation, const std::filesystem::path& path,
                                  const platform::SysError& error) {
  // Only NotFound changes shape: a missing dir/recoverable/abc.meta.json becomes NotFound{abc,
  // dir/recoverable}, while every other error keeps the operation label and the system message.
  if (error.kind == platform::ErrorKind::NotFound) {
    const std::filesystem::path parent = path.parent_path();
    return rehydrate_error::NotFound{stem_id(path), (parent.empty() ? path : parent).string()};
  }
  return rehydrate_error::Io{std::move(operation), path.string(), error.message};
}

// Reads one package file below `dir` without following links; a link or special file there is
// an unsafe path, whatever it points at.
Result<std::string, RehydrateError> read_package_file(const std::filesystem::path& dir,
                                                      const SafeRelativePath& rel,
                                                      std::string_view id,
                                                      std::string_view shown_key,
                                                      std::string operation) {
  auto bytes = platform::read_file_beneath(dir, rel.components);
  if (bytes.ok()) return std::move(bytes).value();
  // NotRegular reports the key as written, not the joined path.
  if (bytes.error().kind == platform::ErrorKind::NotRegular) {
    return make_err(rehydrate_error::UnsafePath{std::string(id), std::string(shown_key)});
  }
  return make_err(rehydrate_io_error(std::move(operation), dir / rel.path(), bytes.error()));
}

}  // namespace

Result<RehydratedRecord, RehydrateError> rehydrate_record(const std::filesystem::path& dir,
                                                          std::string_view rec_id) {
  // Checks run in a fixed order: metadata key, metadata read and parse, id match, policy, text
  // location, text read, digest, UTF-8, then the document IR; the first failure is returned.
  const std::string id(rec_id);
  const std::string meta_key = "recoverable/" + id + ".meta.json";
  auto meta_rel = check_safe_relative_path(meta_key);
  // The id is built into a relative key, so the key check and the control-byte check on the id
  // both run before anything touches the filesystem.
  if (!meta_rel.ok() || has_control_char(id)) {
    return make_err(rehydrate_error::UnsafePath{id, meta_key});
  }
  auto meta_bytes = read_package_file(dir, *meta_rel, id, meta_key, "read recoverable metadata");
  if (!meta_bytes.ok()) return make_err(std::move(meta_bytes).error());
  const std::filesystem::path meta_path = dir / meta_rel->path();
  auto record = model::read_recoverable_block_json(*meta_bytes);
  if (!record.ok()) {
    return make_err(rehydrate_error::Json{meta_path.string(), record.error().display()});
  }
  // The metadata must name the id it was found under, so a file copied under another name is
  // refused.
  if (record->id != id) return make_err(rehydrate_error::MismatchedId{id, record->id});
  if (record->rehydrate_policy == model::RehydratePolicy::Disabled) {
    return make_err(rehydrate_error::PolicyDisabled{id});
  }

  const std::string& location = record->exact_text_location;
  auto text_rel = check_safe_relative_path(location);
  // The text location comes from the metadata, so it gets the same checks as the id-derived key.
  if (!text_rel.ok() || has_control_char(location)) {
    return make_err(rehydrate_error::UnsafePath{id, location});
  }
  auto text = read_package_file(dir, *text_rel, id, location, "read recoverable text");
  if (!text.ok()) return make_err(std::move(text).error());
  // The digest is taken over the raw bytes first, so text that matches its digest but is not valid
  // UTF-8 is reported as an Io decode error.
  const std::string digest = model::sha256_hex_string(*text);
  if (digest != record->original_text_sha256) {
    return make_err(rehydrate_error::IntegrityMismatch{id, digest, record->original_text_sha256});
  }
  if (auto bad = utf8_error_message(*text)) {
    return make_err(
        rehydrate_error::Io{"decode recoverable text", (dir / text_rel->path()).string(), *bad});
  }

  auto doc_rel = check_safe_relative_path("document.ir.json");
  auto doc_bytes = read_package_file(dir, *doc_rel, id, "document.ir.json", "read document IR");
  if (!doc_bytes.ok()) return make_err(std::move(doc_bytes).error());
  // The document IR must load even though only its block spans are used.
  auto document = model::read_document_json(*doc_bytes);
  if (!document.ok()) {
    return make_err(
        rehydrate_error::Json{(dir / "document.ir.json").string(), document.error().display()});
  }

  RehydratedRecord out;
  out.rec_id = id;
  out.text = std::move(text).value();
  out.original_text_sha256 = digest;
  out.source_block_ids = record->source_block_ids;
  // Spans follow the order of source_block_ids; an id absent from the document is skipped, so
  // source_spans can be shorter than source_block_ids, and a repeated id adds its span again.
  for (const std::string& block_id : record->source_block_ids) {
    const auto it = std::find_if(document->blocks.begin(), document->blocks.end(),
                                 [&](const model::Block& b) { return b.id == block_id; });
    if (it != document->blocks.end()) out.source_spans.push_back(it->source);
  }
  out.rehydrate_policy = record->rehydrate_policy;
  return out;
}

}  // namespace quarvel::package
