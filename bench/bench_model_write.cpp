// Throughput of the pretty document writer over a ~10 MB document.
// Reports bytes written per second (MB/s) through SetBytesProcessed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/ids.h"
#include "model/record_write.h"
#include "model/records.h"

namespace {

using namespace quarvel::model;

// Deterministic prose with some escapes and non-ASCII text, like real extracted documents.
std::string sentence(std::uint32_t seed, int words) {
  // Words with quotes, a backslash path, non-ASCII bytes, a URL and a date, so the string writer's
  // escape paths run.
  static const char* kWords[] = {"the",
                                 "contract",
                                 "shall",
                                 "terminate",
                                 "on",
                                 "2024-03-01",
                                 "\"notice\"",
                                 "caf\xc3\xa9",
                                 "section",
                                 "4.2",
                                 "https://example.com/a/b",
                                 "C:\\path\\file.txt",
                                 "amount",
                                 "EUR 1,250.00",
                                 "and",
                                 "obligations"};
  std::string out;
  for (int i = 0; i < words; ++i) {
    // seed is a copy, so the same seed always gives the same words. sentence(n, 6) is the first
    // six words of sentence(n, 50).
    seed = seed * 1103515245u + 12345u;
    if (i > 0) out += ' ';
    // The LCG's low bits cycle quickly, so the word is chosen from bits 16 and up.
    out += kWords[(seed >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
  }
  out += '.';
  return out;
}

SourceSpan span_for(std::uint32_t n) {
  SourceSpan s;
  // 40 blocks per page, one 18,000-unit row each, 12,500 units tall. Block 41, for example, is on
  // page 1, from y 18,000 to 30,500.
  s.page = n / 40;
  s.bbox = {72000, static_cast<PointValue>(n % 40) * 18000, 540000,
            static_cast<PointValue>(n % 40) * 18000 + 12500};
  s.tokens = {"md_" + std::to_string(n * 100) + "_" + std::to_string(n * 100 + 90)};
  return s;
}

Document build_document(std::size_t target_bytes) {
  Document d;
  d.document_id = "md_0123456789abcdef";
  d.source = {"input.md", "text/markdown", sha256_hex_string("bench"), 1u};
  d.conversion = {"quarvel-md", "0.1.0", Profile::MarkdownCanonical, "1970-01-01T00:00:00Z", true};
  std::size_t approx = 0;
  for (std::uint32_t n = 0; approx < target_bytes; ++n) {
    Block b;
    // "blk_", up to ten digits of a uint32 and the terminator take at most 15 bytes. %06u pads
    // small numbers, so block 1 is "blk_000001".
    char id[16];
    std::snprintf(id, sizeof id, "blk_%06u", n + 1);
    b.id = id;
    b.source = span_for(n);
    // n % 8 selects a heading, a list, a table, or, for the other five cases, a paragraph, so most
    // of the bytes come from paragraphs.
    switch (n % 8) {
      case 0:
        // n is a multiple of 8 here, so n % 3 cycles 0, 2, 1: blocks 0, 8 and 16 get levels 1, 3
        // and 2.
        b.type = block::Heading{static_cast<std::uint8_t>(1 + n % 3)};
        b.text = sentence(n, 6);
        b.markdown = "## " + b.text;
        break;
      case 1: {
        block::List list;
        list.ordered = n % 2 == 0;
        // Four items, each with one nested child, so the list writer recurses.
        for (int i = 0; i < 4; ++i) {
          ListItem item(sentence(n + i, 10), sentence(n + i, 10));
          item.children.emplace_back(sentence(n + i + 7, 6), sentence(n + i + 7, 6));
          list.items.push_back(std::move(item));
        }
        b.type = std::move(list);
        b.text = sentence(n, 50);
        b.markdown = "- " + b.text;
        break;
      }
      case 2: {
        TableIr t;
        t.n_rows = 4;
        t.n_cols = 3;
        t.header_rows = 1;
        // 12 cells in a 4 by 3 grid, with row 0 as the header.
        for (std::uint32_t r = 0; r < 4; ++r) {
          for (std::uint32_t c = 0; c < 3; ++c) {
            t.cells.push_back(TableCell{r, c, 1, 1, sentence(n + r * 3 + c, 2), SourceSpan{}});
          }
        }
        b.type = block::Table{std::move(t)};
        b.text = sentence(n, 24);
        b.markdown = "| " + b.text + " |";
        b.routing = {ExactnessRisk::High, Channel::SharpText, {ReasonCode::TableCell}, true};
        break;
      }
      default:
        b.type = block::Paragraph{};
        b.text = sentence(n, 90);
        b.markdown = b.text;
        b.routing.reason_codes = {ReasonCode::ContainsUrl, ReasonCode::ContainsDate};
        break;
    }
    // A rough per-block guess, used only to stop the loop. The real output size is reported by the
    // benchmark.
    approx += 900 + b.text.size() * 2;
    if (n % 5 == 0) {
      FactsheetItem f;
      f.kind = FactKind::Url;
      f.value = "https://example.com/a/b";
      f.normalized_value = f.value;
      f.source_block_id = b.id;
      // The id is derived from kind, value and block id, so facts with the same URL in different
      // blocks get different ids.
      f.id = make_fact_id(f.kind, f.value, f.source_block_id);
      f.source = b.source;
      f.priority = 1;
      f.must_keep_text = true;
      d.factsheet.push_back(std::move(f));
      approx += 600;
    }
    d.blocks.push_back(std::move(b));
  }
  return d;
}

void BM_DocumentToPrettyJson(benchmark::State& state) {
  // Built before the timing loop, so only writing is timed.
  const Document doc = build_document(10u << 20);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = document_to_pretty_json(doc);
    // The output is identical on every iteration, so the last size stands for all of them.
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  // Binary megabytes (1 << 20 bytes).
  state.counters["output_MB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["blocks"] = static_cast<double>(doc.blocks.size());
}
BENCHMARK(BM_DocumentToPrettyJson)->Unit(benchmark::kMillisecond);

void BM_WriteJsonString(benchmark::State& state) {
  // About 20,000 words in one string, so the string writer's per-call cost is spread over a long
  // input.
  const std::string text = sentence(7, 20000);
  std::string out;
  for (auto _ : state) {
    // The same buffer is emptied and reused, so each iteration times writing into it rather than
    // creating a new string.
    out.clear();
    write_json_string_buf(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_WriteJsonString);

void BM_FormatF64(benchmark::State& state) {
  std::string out;
  double v = 0.1;
  for (auto _ : state) {
    out.clear();
    write_f64_json_buf(out, v);
    // v changes every iteration, so the formatter sees a new value each time (0.1, then about
    // 0.47, and so on).
    v = v * 1.0000001 + 0.37;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatF64);

}  // namespace

BENCHMARK_MAIN();
