// The files of one package in memory (PackageOutputs), the prompt bundle, the retrieval chunks,
// the source map entries and the token accounting of a package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_write.h"
#include "model/records.h"
#include "model/result.h"
#include "package/dense_plan.h"
#include "package/output_sink.h"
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

// Receives a file's text piece by piece.
using TextOut = std::function<void(std::string_view)>;

// The prompt bundle; present only for prompt_sharp.
std::optional<std::string> render_prompt_markdown(model::Profile profile,
                                                  const model::Document& document,
                                                  const model::FactsheetFile& facts,
                                                  const model::RecoverablesFile& recoverables);
// The prompt bundle of any document, piece by piece.
void write_prompt_markdown(const TextOut& out, const model::Document& document,
                           const std::vector<model::FactsheetItem>& facts,
                           const std::vector<model::RecoverableBlock>& recoverables);

// One chunk per block; present only for rag_package.
std::optional<RagChunksFile> build_rag_chunks(model::Profile profile,
                                              const model::Document& document);

std::vector<model::SourceMapEntry> build_source_map_entries(
    const std::vector<model::Block>& blocks);

// Where a part of a file's text lies in it.
struct TextSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// factsheet.json (pretty JSON and a line feed), piece by piece; returns where the fact list,
// the value of "items", lies in it.
TextSpan write_factsheet_file(const TextOut& out, std::string_view document_id,
                              const std::vector<model::FactsheetItem>& facts);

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

// What the package files are made of. The fact list is the document's own (the builder moves it
// here rather than hold two copies of it); the exact texts behind the dense pages are keyed by
// recoverable id. Each is released as soon as its files are written.
struct OutputRecords {
  model::Profile profile = model::Profile::MarkdownCanonical;
  std::string canonical_markdown;
  std::vector<model::FactsheetItem> facts;
  std::vector<model::RecoverableBlock> recoverables;  // ascending by id
  std::map<std::string, std::string> texts;
};

// Writes every package file but the dense pages and the manifest into `sink`, one after another,
// each as it is produced: document.md, the recoverable records and recoverable.json,
// diagnostics.json, source_map.json, prompt.md for prompt_sharp, rag/chunks.json for
// rag_package, factsheet.json and last document.ir.json, whose fact list is copied from
// factsheet.json. `before_document` runs just before document.ir.json is written: the dense
// pages go there, when every other record has been released, and may still set the digests of
// the document's assets.
Result<Unit, PackageError> write_outputs(
    OutputSink& sink, const model::Document& document, OutputRecords records,
    const std::function<Result<Unit, PackageError>()>& before_document = {});

// Every package file but the manifest, in memory: the files of write_outputs and the dense
// pages of the plan, with their bytes as the plan holds them.
Result<PackageOutputs, PackageError> build_outputs(const model::Document& document,
                                                   OutputRecords records, const DensePlan& plan);

}  // namespace quarvel::package
