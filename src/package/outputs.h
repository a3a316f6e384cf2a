// The files of one package in memory (PackageOutputs), the prompt bundle, the retrieval chunks,
// the source map entries and the token accounting of a package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_write.h"
#include "model/records.h"
#include "model/result.h"
#include "package/dense_plan.h"
#include "package/package.h"

namespace quarvel::package {

// Package-relative key ("/"-separated) -> file bytes, in byte order of the keys. Never holds
// "manifest.json".
using PackageOutputs = std::map<std::string, std::string>;

struct RagChunk {
  std::string id;  // "chunk_" + position, zero-padded to at least six digits
  std::string block_id;
  std::string text;
  std::string markdown;
  model::SourceSpan source;
  std::vector<std::string> fact_ids;  // ascending byte order
  bool operator==(const RagChunk&) const = default;
};

struct RagChunksFile {
  std::string schema_version{model::kSchemaVersion};
  std::string document_id;
  std::vector<RagChunk> chunks;
  bool operator==(const RagChunksFile&) const = default;
};

void write_rag_chunk_json_pretty(model::PrettyWriter& w, const RagChunk& chunk);
void write_rag_chunk_vec_field_json_pretty(model::PrettyWriter& w, std::string_view key,
                                           const std::vector<RagChunk>& chunks);
void write_rag_chunks_file_json_pretty(model::PrettyWriter& w, const RagChunksFile& file);

// "chunk_" + the position in decimal, zero-padded to at least six digits.
std::string format_chunk_id(std::uint64_t position);

// The prompt bundle; present only for prompt_sharp.
std::optional<std::string> render_prompt_markdown(model::Profile profile,
                                                  const model::Document& document,
                                                  const model::FactsheetFile& facts,
                                                  const model::RecoverablesFile& recoverables);

// One chunk per block; present only for rag_package.
std::optional<RagChunksFile> build_rag_chunks(model::Profile profile,
                                              const model::Document& document);

std::vector<model::SourceMapEntry> build_source_map_entries(
    const std::vector<model::Block>& blocks);

// The keys every package of the profile must hold, in their fixed order.
std::vector<std::string> expected_outputs(model::Profile profile);

// ceil(bytes / 4) per file and for the source; savings in basis points, clamped to i32.
TokenAccounting compute_token_accounting(std::uint64_t source_length,
                                         const PackageOutputs& outputs);

// The same from the files' byte lengths alone.
TokenAccounting token_accounting_from_lengths(std::uint64_t source_length,
                                              const std::map<std::string, std::uint64_t>& lengths);

// The components of a relative path as text; invalid UTF-8 becomes U+FFFD.
std::vector<std::string> path_components_to_strings(const std::vector<std::string>& components);

// Every package file but the manifest. Two files with one key are an internal error naming the
// key: one text must never replace another. The fact sheet of document.ir.json is that of
// `facts`, which is the document's own: the builder moves the list there instead of holding a
// second copy of it, and `facts` is taken by value so that its records can go once written.
Result<PackageOutputs, PackageError> build_outputs(
    const model::Document& document, std::string_view canonical_markdown,
    const model::SourceMapFile& source_map, model::FactsheetFile facts,
    const model::DiagnosticsFile& diagnostics, const model::RecoverablesFile& recoverables,
    const DensePlan& plan, const std::optional<std::string>& prompt,
    const std::optional<RagChunksFile>& chunks);

}  // namespace quarvel::package
