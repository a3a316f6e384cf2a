// Strict reading of a ~10 MB document.ir.json, in MB/s, and of the generic JSON value.
#include <benchmark/benchmark.h>

#include <string>

#include "model/json_read.h"
#include "model/record_read.h"
#include "model/record_write.h"

namespace {

using namespace quarvel::model;

// A document of many blocks of every common kind, with facts and diagnostics, written in the
// pretty form of document.ir.json until it reaches `target_bytes`.
std::string make_document_text(std::size_t target_bytes) {
  // The ids, digest and counts are fixed, so the text is the same on every run.
  Document d;
  d.document_id = "md_0123456789abcdef";
  d.source = SourceInfo{"input.md", "text/markdown", std::string(64, 'a'), 1};
  // The quotes, backslash and multibyte UTF-8 bytes make both the writer and the reader go through
  // their escape and non-ASCII paths.
  const std::string prose =
      "The quick brown fox jumps over the lazy dog; see https://example.com/a?b=c and "
      "order #A-1234 due 2024-02-29, amount EUR 1,234.56 \xe2\x80\x94 \"quoted\" \\ text.";
  std::size_t n = 0;
  std::size_t estimate = 0;
  while (estimate < target_bytes) {
    Block b;
    b.id = "blk_" + std::to_string(100000 + n);
    b.text = prose;
    b.markdown = prose;
    b.source = SourceSpan{0,
                          BBox{0, 0, 0, 0},
                          {"md_" + std::to_string(n * 100) + "_" + std::to_string(n * 100 + 99)}};
    b.style.font_size = 10500;
    // n % 5 cycles through heading, list, table and then two paragraphs, so two blocks in five are
    // paragraphs.
    switch (n % 5) {
      case 0:
        b.type = block::Heading{2};
        break;
      case 1:
        b.type = block::List{true, {ListItem{"one", "one", {ListItem{"two", "two"}}}}};
        break;
      case 2: {
        TableIr t{2, 2, {}, 1};
        // i / 2 and i % 2 give the cells (0,0), (0,1), (1,0) and (1,1) of the 2 by 2 table, whose
        // first row is the header.
        for (std::uint32_t i = 0; i < 4; ++i) {
          t.cells.push_back(TableCell{i / 2, i % 2, 1, 1, "cell", SourceSpan{}});
        }
        b.type = block::Table{t};
        break;
      }
      default:
        b.type = block::Paragraph{};
        break;
    }
    b.routing.reason_codes = {ReasonCode::ContainsUrl, ReasonCode::ContainsDate};
    d.blocks.push_back(b);
    // Every fourth block gets one URL fact.
    if (n % 4 == 0) {
      d.factsheet.push_back(FactsheetItem{"fact_0123abcd", FactKind::Url, "https://example.com",
                                          "https://example.com/", b.id, b.source, 1, true});
    }
    // A rough guess of each block's written size, used only to stop the loop. The MB counter
    // reports the real size of the text.
    estimate += 2 * prose.size() + 1300;
    ++n;
  }
  d.diagnostics.push_back(Diagnostic{Severity::Info, DiagnosticCode::UnsupportedInput, "m",
                                     std::nullopt, std::nullopt});
  return document_to_pretty_json(d) + "\n";
}

const std::string& document_text() {
  // 10u << 20 is a 10 MiB target, built once and read by both benchmarks.
  static const std::string text = make_document_text(10u << 20);
  return text;
}

void BM_ReadDocumentJson(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto doc = read_document_json(text);
    // A failed read marks the benchmark as errored with the reader's message rather than timing a
    // failure.
    if (!doc) state.SkipWithError(doc.error().display().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Decimal megabytes (1e6 bytes), unlike the binary MiB used for the target.
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadDocumentJson)->Unit(benchmark::kMillisecond);

void BM_ReadJsonValue(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    // The same text read into a generic value, with no document model built, to separate JSON
    // parsing from building the model.
    auto value = read_json_value(text);
    if (!value) state.SkipWithError(value.error().display().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadJsonValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
