// Package file assembly and the texts that only some profiles carry.
#include "package/outputs.h"

#include <algorithm>
#include <limits>

#include "md/canonical.h"
#include "model/record_write.h"

namespace quarvel::package {
namespace {

// Appends the replacement character for one invalid sequence, else the valid bytes.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, and continuation bytes 0x80 to 0xBF, leave len at 0,
    // so they are always replaced. 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and
    // above would go past U+10FFFF.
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
      // The second byte is narrowed: after E0 it must be at least A0 (no overlong 3-byte forms),
      // after ED at most 9F (no surrogates), after F0 at least 90 (no overlong 4-byte forms), and
      // after F4 at most 8F (nothing above U+10FFFF).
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
      // Only the first byte is consumed, and scanning resumes at the next byte. Example: a
      // truncated "\xE2\x82" at the end gives two replacement characters, one for E2 (too short)
      // and one for the lone 82.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The ids of the facts of each block, in ascending byte order.
using FactIdsByBlock = std::map<std::string_view, std::vector<std::string_view>>;

// Groups fact ids by source_block_id and sorts each group by byte order. A block with no facts
// gets no entry.
FactIdsByBlock fact_ids_by_block(const std::vector<model::FactsheetItem>& facts) {
  FactIdsByBlock out;
  for (const model::FactsheetItem& item : facts) out[item.source_block_id].push_back(item.id);
  for (auto& [block, ids] : out) std::stable_sort(ids.begin(), ids.end());
  return out;
}

// The position becomes the chunk id. The block's fact ids are copied from string_views into owned
// strings, and the list stays empty when the block has none.
RagChunk make_rag_chunk(const model::Block& block, std::uint64_t position,
                        const FactIdsByBlock& facts_by_block) {
  RagChunk chunk;
  chunk.id = format_chunk_id(position);
  chunk.block_id = block.id;
  chunk.text = block.text;
  chunk.markdown = block.markdown;
  chunk.source = block.source;
  if (const auto it = facts_by_block.find(block.id); it != facts_by_block.end()) {
    chunk.fact_ids.assign(it->second.begin(), it->second.end());
  }
  return chunk;
}

// A record's pretty text before and after the value of one member.
struct TextFrame {
  std::string before;
  std::string after;
};

// The pretty text of a file record whose last member is a list, written with that list empty:
// the text around its "[]".
TextFrame frame_around_empty_list(std::string text) {
  // Takes the last "[]", which belongs to the trailing list because the list is the record's last
  // member. Example: `{ "a": "x", "items": [] }` splits into `{ "a": "x", "items": ` and ` }`.
  const std::size_t at = text.rfind("[]");
  return TextFrame{text.substr(0, at), text.substr(at + 2)};
}

// A file record around a list that is written element by element at the depth of a member of
// a top-level object, handed out piece by piece: the frame's text, then the list, then the rest
// of the frame and the final line feed. Returns where the list lies in the text.
template <typename Each>
TextSpan write_framed_list(const TextOut& out, const TextFrame& frame, std::size_t count,
                           Each&& write_element) {
  // frame.before is written first, which is what makes its size the list's offset in the returned
  // span.
  out(frame.before);
  std::uint64_t length = 0;
  model::PrettyWriter w;
  // Level 1 indents the elements as the value of a member of a top-level object, so the list text
  // matches what a whole-record writer would produce there.
  w.level = 1;
  w.drain = [&](std::string_view piece) {
    // Pieces drained while writing and the leftover buffer flushed after end_array are both
    // counted, so the length covers the whole list text and nothing of the frame.
    length += piece.size();
    out(piece);
  };
  const model::PrettyObjectState st = w.begin_array(count != 0);
  write_element(w);
  w.end_array(st);
  length += w.out.size();
  out(w.out);
  out(frame.after);
  out("\n");
  return TextSpan{frame.before.size(), length};
}

// A record written whole by `write`, piece by piece, with the final line feed.
template <typename T, typename Fn>
void write_pretty_file(const TextOut& out, const T& record, Fn&& write) {
  model::PrettyWriter w;
  // With drain set, a large record goes out in pieces rather than as one string. The leftover
  // buffer and the line feed are flushed at the end.
  w.drain = out;
  write(w, record);
  w.out += '\n';
  out(w.out);
}

// Opens `key`, lets `produce` write it and closes it.
template <typename Produce>
Result<Unit, PackageError> write_file(OutputSink& sink, const std::string& key, Produce&& produce) {
  // A failed open returns before produce runs. A failure to store bytes during the appends is
  // reported by close, per the sink's contract.
  if (auto opened = sink.open(key); !opened.ok()) return opened;
  produce([&sink](std::string_view piece) { sink.append(piece); });
  auto closed = sink.close();
  if (!closed.ok()) return make_err(std::move(closed).error());
  return Unit{};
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

// Pads to at least six digits: 42 gives "chunk_000042", while 1234567 gives "chunk_1234567" with
// no padding.
std::string format_chunk_id(std::uint64_t position) {
  std::string digits = std::to_string(position);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "chunk_" + digits;
}

void write_prompt_markdown(const TextOut& out, const model::Document& document,
                           const std::vector<model::FactsheetItem>& facts,
                           const std::vector<model::RecoverableBlock>& recoverables) {
  // The profile line is fixed, since this bundle is produced only for prompt_sharp.
  out("# Quarvel prompt package\n\n## Document\n\n- Profile: prompt_sharp\n");
  out("- Document ID: " + document.document_id + "\n");
  out("- Source: " + document.source.filename + "\n");
  out("\n## Exact facts\n\n");
  if (facts.empty()) {
    out("No high-priority exact facts detected.\n\n");
  } else {
    std::string line;
    // Each fact line ends with an empty line, and one more line feed closes the section.
    for (const model::FactsheetItem& item : facts) {
      line = "- `";
      line += model::display_name(item.kind);
      line += "` `" + item.value + "` from `" + item.source_block_id + "`\n\n";
      out(line);
    }
    out("\n");
  }
  out("## Sharp text\n\n");
  for (const model::Block& block : document.blocks) {
    // Each block is preceded by an HTML comment carrying its id.
    out("<!-- block:" + block.id + " -->\n");
    // A code block's markdown is its bare code, trimmed and with links in reference form; the
    // bundle shows the code itself, fenced exactly as document.md fences it.
    if (const auto* code = std::get_if<model::block::Code>(&block.type)) {
      out(md::render_code_block(code->language, block.text));
    } else {
      out(block.markdown);
    }
    out("\n\n");
  }
  // Every entry ends with an empty line but the last, so that the bundle ends with exactly one
  // line feed.
  out("## Rehydrate handles\n");
  for (const model::RecoverableBlock& record : recoverables) {
    out("\n- `" + record.id + "` -> `" + record.exact_text_location + "`\n");
  }
}

std::optional<std::string> render_prompt_markdown(model::Profile profile,
                                                  const model::Document& document,
                                                  const model::FactsheetFile& facts,
                                                  const model::RecoverablesFile& recoverables) {
  // Returns nullopt for every profile but PromptSharp. Otherwise it returns the same text that
  // write_outputs streams into prompt.md, gathered into one string.
  if (profile != model::Profile::PromptSharp) return std::nullopt;
  std::string text;
  write_prompt_markdown([&text](std::string_view piece) { text += piece; }, document, facts.items,
                        recoverables.recoverables);
  return text;
}

std::optional<RagChunksFile> build_rag_chunks(model::Profile profile,
                                              const model::Document& document) {
  // Only RagPackage gets chunks. Positions start at 0 in block order, so the first chunk is
  // chunk_000000, and fact ids come from document.factsheet.
  if (profile != model::Profile::RagPackage) return std::nullopt;
  RagChunksFile file;
  file.document_id = document.document_id;
  file.chunks.reserve(document.blocks.size());
  const FactIdsByBlock facts_by_block = fact_ids_by_block(document.factsheet);
  std::uint64_t position = 0;
  for (const model::Block& block : document.blocks) {
    file.chunks.push_back(make_rag_chunk(block, position++, facts_by_block));
  }
  return file;
}

std::vector<model::SourceMapEntry> build_source_map_entries(
    const std::vector<model::Block>& blocks) {
  std::vector<model::SourceMapEntry> entries;
  entries.reserve(blocks.size());
  for (const model::Block& block : blocks) {
    // One entry per block, in block order, with the second member left empty.
    entries.push_back(model::SourceMapEntry{block.id, std::nullopt, block.source});
  }
  return entries;
}

std::vector<std::string> expected_outputs(model::Profile profile) {
  // These six files are listed for every profile, plus prompt.md or rag/chunks.json. The
  // per-record recoverable files and dense pages are not listed.
  std::vector<std::string> keys = {"document.md",    "document.ir.json", "source_map.json",
                                   "factsheet.json", "diagnostics.json", "recoverable.json"};
  if (profile == model::Profile::PromptSharp) keys.emplace_back("prompt.md");
  if (profile == model::Profile::RagPackage) keys.emplace_back("rag/chunks.json");
  return keys;
}

TokenAccounting token_accounting_from_lengths(std::uint64_t source_length,
                                              const std::map<std::string, std::uint64_t>& lengths) {
  // Tokens are estimated as bytes divided by four, rounded up: 10 bytes give 3 tokens and 0 bytes
  // give 0.
  const auto tokens_of = [](std::uint64_t len) { return len / 4 + (len % 4 != 0 ? 1 : 0); };
  TokenAccounting acc;
  acc.source_tokens = tokens_of(source_length);
  for (const auto& [key, len] : lengths) {
    const std::uint64_t tokens = tokens_of(len);
    acc.artifact_tokens.emplace(key, tokens);
    acc.total_artifact_tokens += tokens;
  }
  // Savings are in basis points of the source. Example: source 1000 tokens and artifacts 250 give
  // 7500. Larger artifacts give a negative value. 128-bit arithmetic keeps the product from
  // overflowing before the clamp into int32, and a zero source leaves savings_bps at its default.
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
  // The lengths are taken from the in-memory bytes, so the result matches the accounting from a
  // sink's lengths().
  for (const auto& [key, bytes] : outputs) lengths.emplace(key, bytes.size());
  return token_accounting_from_lengths(source_length, lengths);
}

std::vector<std::string> path_components_to_strings(const std::vector<std::string>& components) {
  std::vector<std::string> out;
  out.reserve(components.size());
  // Each component is made valid UTF-8, so raw path bytes can go into text output.
  for (const std::string& c : components) out.push_back(utf8_lossy(c));
  return out;
}

TextSpan write_factsheet_file(const TextOut& out, std::string_view document_id,
                              const std::vector<model::FactsheetItem>& facts) {
  // The frame comes from a factsheet with no items. The returned span locates the items array
  // inside factsheet.json, which lets document.ir.json copy it later.
  const model::FactsheetFile empty{
      std::string(model::kSchemaVersion), std::string(document_id), {}};
  return write_framed_list(out,
                           frame_around_empty_list(model::factsheet_file_to_pretty_json(empty)),
                           facts.size(), [&](model::PrettyWriter& w) {
                             for (const model::FactsheetItem& item : facts) {
                               w.element();
                               model::write_factsheet_item_json_pretty(w, item);
                             }
                           });
}

Result<Unit, PackageError> write_outputs(
    OutputSink& sink, const model::Document& document, OutputRecords records,
    const std::function<Result<Unit, PackageError>()>& before_document) {
  const std::string& id = document.document_id;
  const std::string schema(model::kSchemaVersion);
  // document.md goes first, and its text is released at once by swapping with an empty string.
  if (auto r = sink.add("document.md", records.canonical_markdown); !r.ok()) {
    return make_err(std::move(r).error());
  }
  std::string().swap(records.canonical_markdown);
  for (const model::RecoverableBlock& record : records.recoverables) {
    const auto text = records.texts.find(record.id);
    // A record with no text behind it gets an empty file at its location. Each text is erased once
    // written, so memory falls as the loop runs.
    auto added = sink.add(record.exact_text_location,
                          text == records.texts.end() ? std::string_view() : text->second);
    if (!added.ok()) return make_err(std::move(added).error());
    if (text != records.texts.end()) records.texts.erase(text);
    added = sink.add("recoverable/" + record.id + ".meta.json",
                     model::recoverable_block_to_pretty_json(record) + "\n");
    if (!added.ok()) return make_err(std::move(added).error());
  }
  std::map<std::string, std::string>().swap(records.texts);
  if (auto r = write_file(sink, "recoverable.json",
                          [&](const TextOut& out) {
                            write_pretty_file(
                                out, model::RecoverablesFile{schema, id, records.recoverables},
                                model::write_recoverables_file_json_pretty);
                          });
      !r.ok()) {
    return r;
  }
  if (auto r = write_file(sink, "diagnostics.json",
                          [&](const TextOut& out) {
                            write_pretty_file(
                                out, model::DiagnosticsFile{schema, id, document.diagnostics},
                                model::write_diagnostics_file_json_pretty);
                          });
      !r.ok()) {
    return r;
  }

  const TextFrame map_frame = frame_around_empty_list(
      model::source_map_file_to_pretty_json(model::SourceMapFile{schema, id, {}}));
  if (auto r = write_file(
          sink, "source_map.json",
          [&](const TextOut& out) {
            // Entries are written one by one from the blocks, rather than built into a vector
            // first.
            write_framed_list(out, map_frame, document.blocks.size(), [&](model::PrettyWriter& w) {
              for (const model::Block& block : document.blocks) {
                w.element();
                model::write_source_map_entry_json_pretty(
                    w, model::SourceMapEntry{block.id, std::nullopt, block.source});
              }
            });
          });
      !r.ok()) {
    return r;
  }
  if (records.profile == model::Profile::PromptSharp) {
    auto r = write_file(sink, "prompt.md", [&](const TextOut& out) {
      write_prompt_markdown(out, document, records.facts, records.recoverables);
    });
    if (!r.ok()) return r;
  }
  if (records.profile == model::Profile::RagPackage) {
    RagChunksFile empty;
    empty.document_id = id;
    model::PrettyWriter frame_writer;
    write_rag_chunks_file_json_pretty(frame_writer, empty);
    // The frame is built from an empty chunks file, and the chunks are then streamed into it the
    // same way as the source map.
    const TextFrame chunk_frame = frame_around_empty_list(std::move(frame_writer.out));
    const FactIdsByBlock facts_by_block = fact_ids_by_block(records.facts);
    auto r = write_file(sink, "rag/chunks.json", [&](const TextOut& out) {
      write_framed_list(out, chunk_frame, document.blocks.size(), [&](model::PrettyWriter& w) {
        std::uint64_t position = 0;
        for (const model::Block& block : document.blocks) {
          w.element();
          write_rag_chunk_json_pretty(w, make_rag_chunk(block, position++, facts_by_block));
        }
      });
    });
    if (!r.ok()) return r;
  }

  // Both files hold the fact list, which can make up most of a package. It is written once,
  // into factsheet.json, and the records go; document.ir.json takes a copy of its text.
  TextSpan list;
  if (auto r = write_file(
          sink, "factsheet.json",
          [&](const TextOut& out) { list = write_factsheet_file(out, id, records.facts); });
      !r.ok()) {
    return r;
  }
  // The fact records are dropped here. document.ir.json later takes the list from factsheet.json
  // through append_copy, so MemoryOutputs copies the bytes while MeasuredOutputs only counts them.
  std::vector<model::FactsheetItem>().swap(records.facts);
  // before_document runs after factsheet.json and before document.ir.json; build_outputs uses it
  // to add the dense page files.
  if (before_document) {
    if (auto r = before_document(); !r.ok()) return r;
  }
  return write_file(sink, "document.ir.json", [&](const TextOut& out) {
    model::PrettyWriter w;
    w.drain = out;
    // The callback writes the factsheet member: the key is flushed, then the list bytes are copied
    // from factsheet.json at the recorded span. The copy fits because both lists sit at the depth
    // of a member of a top-level object.
    model::write_document_json_pretty_with(w, document, [&](model::PrettyWriter& pw) {
      pw.key("factsheet");
      out(pw.out);
      pw.out.clear();
      sink.append_copy("factsheet.json", list.offset, list.length);
    });
    w.out += '\n';
    out(w.out);
  });
}

// Builds the whole package in memory, adding each dense page's PNG and metadata just before
// document.ir.json, then hands over every file by key.
Result<PackageOutputs, PackageError> build_outputs(const model::Document& document,
                                                   OutputRecords records, const DensePlan& plan) {
  MemoryOutputs sink;
  auto written =
      write_outputs(sink, document, std::move(records), [&]() -> Result<Unit, PackageError> {
        for (const DensePageOutput& page : plan.pages) {
          auto r = sink.add(page.png_key, page.png_bytes);
          // The metadata is added only when its PNG was added, and the first failure stops the
          // loop.
          if (r.ok()) r = sink.add(page.meta_key, page.meta_bytes);
          if (!r.ok()) return make_err(std::move(r).error());
        }
        return Unit{};
      });
  if (!written.ok()) return make_err(std::move(written).error());
  return sink.take();
}

}  // namespace quarvel::package
