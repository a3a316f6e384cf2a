// Package file assembly and the texts that only some profiles carry.
#include "package/outputs.h"

#include <algorithm>
#include <limits>

#include "md/canonical.h"
#include "model/record_write.h"

namespace quarvel::package {
namespace {

std::string pretty_lf(std::string text) {
  text += '\n';
  return text;
}

Result<Unit, PackageError> insert_new(PackageOutputs& outputs, std::string key, std::string bytes) {
  auto [it, inserted] = outputs.emplace(std::move(key), std::move(bytes));
  if (!inserted) {
    return make_err(package_error::Io{"assemble package outputs", it->first,
                                      "two package files have the same key"});
  }
  return Unit{};
}

// Appends the replacement character for one invalid sequence, else the valid bytes.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    if (b0 < 0x80) {
      len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
    }
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      unsigned char lo = 0x80;
      unsigned char hi = 0xBF;
      if (k == 1 && b0 == 0xE0) lo = 0xA0;
      if (k == 1 && b0 == 0xED) hi = 0x9F;
      if (k == 1 && b0 == 0xF0) lo = 0x90;
      if (k == 1 && b0 == 0xF4) hi = 0x8F;
      ok = b >= lo && b <= hi;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

void write_rag_chunk_json_pretty(model::PrettyWriter& w, const RagChunk& chunk) {
  const model::PrettyObjectState st = w.begin_object(true);
  model::write_id_field_json_pretty(w, "id", chunk.id);
  model::write_id_field_json_pretty(w, "block_id", chunk.block_id);
  model::write_string_field_json_pretty(w, "text", chunk.text);
  model::write_string_field_json_pretty(w, "markdown", chunk.markdown);
  model::write_source_span_field_json_pretty(w, "source", chunk.source);
  model::write_string_vec_field_json_pretty(w, "fact_ids", chunk.fact_ids);
  model::end_pretty_json_object(w, st);
}

void write_rag_chunk_vec_field_json_pretty(model::PrettyWriter& w, std::string_view key,
                                           const std::vector<RagChunk>& chunks) {
  w.field_list(key, chunks, [](model::PrettyWriter& pw, const RagChunk& chunk) {
    write_rag_chunk_json_pretty(pw, chunk);
  });
}

void write_rag_chunks_file_json_pretty(model::PrettyWriter& w, const RagChunksFile& file) {
  const model::PrettyObjectState st = w.begin_object(true);
  model::write_string_field_json_pretty(w, "schema_version", file.schema_version);
  model::write_id_field_json_pretty(w, "document_id", file.document_id);
  write_rag_chunk_vec_field_json_pretty(w, "chunks", file.chunks);
  model::end_pretty_json_object(w, st);
}

std::string format_chunk_id(std::uint64_t position) {
  std::string digits = std::to_string(position);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "chunk_" + digits;
}

std::optional<std::string> render_prompt_markdown(model::Profile profile,
                                                  const model::Document& document,
                                                  const model::FactsheetFile& facts,
                                                  const model::RecoverablesFile& recoverables) {
  if (profile != model::Profile::PromptSharp) return std::nullopt;
  std::string out;
  out += "# Quarvel prompt package\n\n## Document\n\n- Profile: prompt_sharp\n";
  out += "- Document ID: " + document.document_id + "\n";
  out += "- Source: " + document.source.filename + "\n";
  out += "\n## Exact facts\n\n";
  if (facts.items.empty()) {
    out += "No high-priority exact facts detected.\n\n";
  } else {
    for (const model::FactsheetItem& item : facts.items) {
      out += "- `";
      out += model::display_name(item.kind);
      out += "` `" + item.value + "` from `" + item.source_block_id + "`\n\n";
    }
    out += "\n";
  }
  out += "## Sharp text\n\n";
  for (const model::Block& block : document.blocks) {
    out += "<!-- block:" + block.id + " -->\n";
    // A code block's markdown is its bare code, trimmed and with links in reference form; the
    // bundle shows the code itself, fenced exactly as document.md fences it.
    if (const auto* code = std::get_if<model::block::Code>(&block.type)) {
      out += md::render_code_block(code->language, block.text);
    } else {
      out += block.markdown;
    }
    out += "\n\n";
  }
  out += "## Rehydrate handles\n\n";
  for (const model::RecoverableBlock& record : recoverables.recoverables) {
    out += "- `" + record.id + "` -> `" + record.exact_text_location + "`\n\n";
  }
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out;
}

std::optional<RagChunksFile> build_rag_chunks(model::Profile profile,
                                              const model::Document& document) {
  if (profile != model::Profile::RagPackage) return std::nullopt;
  RagChunksFile file;
  file.document_id = document.document_id;
  file.chunks.reserve(document.blocks.size());
  // Fact ids by source block, so that large documents are not scanned once per block.
  std::map<std::string_view, std::vector<std::string>> facts_by_block;
  for (const model::FactsheetItem& item : document.factsheet) {
    facts_by_block[item.source_block_id].push_back(item.id);
  }
  std::uint64_t position = 0;
  for (const model::Block& block : document.blocks) {
    RagChunk chunk;
    chunk.id = format_chunk_id(position++);
    chunk.block_id = block.id;
    chunk.text = block.text;
    chunk.markdown = block.markdown;
    chunk.source = block.source;
    if (const auto it = facts_by_block.find(block.id); it != facts_by_block.end()) {
      chunk.fact_ids = it->second;  // a copy: two blocks may share an id
    }
    std::stable_sort(chunk.fact_ids.begin(), chunk.fact_ids.end());
    file.chunks.push_back(std::move(chunk));
  }
  return file;
}

std::vector<model::SourceMapEntry> build_source_map_entries(
    const std::vector<model::Block>& blocks) {
  std::vector<model::SourceMapEntry> entries;
  entries.reserve(blocks.size());
  for (const model::Block& block : blocks) {
    entries.push_back(model::SourceMapEntry{block.id, std::nullopt, block.source});
  }
  return entries;
}

std::vector<std::string> expected_outputs(model::Profile profile) {
  std::vector<std::string> keys = {"document.md",    "document.ir.json", "source_map.json",
                                   "factsheet.json", "diagnostics.json", "recoverable.json"};
  if (profile == model::Profile::PromptSharp) keys.emplace_back("prompt.md");
  if (profile == model::Profile::RagPackage) keys.emplace_back("rag/chunks.json");
  return keys;
}

TokenAccounting token_accounting_from_lengths(std::uint64_t source_length,
                                              const std::map<std::string, std::uint64_t>& lengths) {
  const auto tokens_of = [](std::uint64_t len) { return len / 4 + (len % 4 != 0 ? 1 : 0); };
  TokenAccounting acc;
  acc.source_tokens = tokens_of(source_length);
  for (const auto& [key, len] : lengths) {
    const std::uint64_t tokens = tokens_of(len);
    acc.artifact_tokens.emplace(key, tokens);
    acc.total_artifact_tokens += tokens;
  }
  if (acc.source_tokens != 0) {
    const __int128 source = acc.source_tokens;
    const __int128 bps =
        (source - static_cast<__int128>(acc.total_artifact_tokens)) * 10000 / source;
    const __int128 lo = std::numeric_limits<std::int32_t>::min();
    const __int128 hi = std::numeric_limits<std::int32_t>::max();
    acc.savings_bps = static_cast<std::int32_t>(std::clamp(bps, lo, hi));
  }
  return acc;
}

TokenAccounting compute_token_accounting(std::uint64_t source_length,
                                         const PackageOutputs& outputs) {
  std::map<std::string, std::uint64_t> lengths;
  for (const auto& [key, bytes] : outputs) lengths.emplace(key, bytes.size());
  return token_accounting_from_lengths(source_length, lengths);
}

std::vector<std::string> path_components_to_strings(const std::vector<std::string>& components) {
  std::vector<std::string> out;
  out.reserve(components.size());
  for (const std::string& c : components) out.push_back(utf8_lossy(c));
  return out;
}

Result<PackageOutputs, PackageError> build_outputs(
    const model::Document& document, std::string_view canonical_markdown,
    const model::SourceMapFile& source_map, model::FactsheetFile facts,
    const model::DiagnosticsFile& diagnostics, const model::RecoverablesFile& recoverables,
    const DensePlan& plan, const std::optional<std::string>& prompt,
    const std::optional<RagChunksFile>& chunks) {
  PackageOutputs out;
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back("document.md", std::string(canonical_markdown));
  {
    // Both files hold the fact list, which can make up most of a package. It is written once,
    // into the buffer that becomes factsheet.json, and copied into document.ir.json; the fact
    // records go as soon as their text exists.
    const model::JsonFrame in_document = model::document_frame(document);
    const model::JsonFrame in_file = model::factsheet_file_frame(facts);
    std::string list = model::fact_items_to_pretty_json(
        facts.items, in_file.before.size() + in_file.after.size() + 1);
    std::vector<model::FactsheetItem>().swap(facts.items);
    std::string document_json;
    document_json.reserve(in_document.before.size() + list.size() + in_document.after.size() + 1);
    document_json.append(in_document.before).append(list).append(in_document.after) += '\n';
    files.emplace_back("document.ir.json", std::move(document_json));
    list.insert(0, in_file.before);
    list.append(in_file.after) += '\n';
    files.emplace_back("factsheet.json", std::move(list));
  }
  files.emplace_back("source_map.json",
                     pretty_lf(model::source_map_file_to_pretty_json(source_map)));
  files.emplace_back("diagnostics.json",
                     pretty_lf(model::diagnostics_file_to_pretty_json(diagnostics)));
  files.emplace_back("recoverable.json",
                     pretty_lf(model::recoverables_file_to_pretty_json(recoverables)));
  for (const model::RecoverableBlock& record : recoverables.recoverables) {
    const auto text = plan.texts.find(record.id);
    files.emplace_back(record.exact_text_location,
                       text == plan.texts.end() ? std::string() : text->second);
    files.emplace_back("recoverable/" + record.id + ".meta.json",
                       pretty_lf(model::recoverable_block_to_pretty_json(record)));
  }
  for (const DensePageOutput& page : plan.pages) {
    files.emplace_back(page.png_key, page.png_bytes);
    files.emplace_back(page.meta_key, page.meta_bytes);
  }
  if (prompt) files.emplace_back("prompt.md", *prompt);
  if (chunks) {
    model::PrettyWriter w;
    write_rag_chunks_file_json_pretty(w, *chunks);
    files.emplace_back("rag/chunks.json", pretty_lf(std::move(w.out)));
  }
  for (auto& [key, bytes] : files) {
    auto added = insert_new(out, std::move(key), std::move(bytes));
    if (!added.ok()) return make_err(std::move(added).error());
  }
  return out;
}

}  // namespace quarvel::package
