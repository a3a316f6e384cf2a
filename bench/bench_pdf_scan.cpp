// The PDF analysis on generated files: a 500-page uncompressed text document that the scan
// reads itself, and two hostile files the scan must get through in one pass (64 MB of
// " obj endobj" on one line, 20,000 pages sharing one content stream).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/pdf/synthetic_pdf.h"
#include "pdf/analysis.h"

namespace {

namespace pdf = quarvel::pdf;
using pdf::testing::make_pdf;
using pdf::testing::pages_pdf;
using pdf::testing::stream_body;

// Builds 500 pages of text. Each page starts at 72 760 and moves down 12 units for each of its 60
// lines, so the last line sits at y = 40, inside the 612 x 792 MediaBox. The second argument gives
// every page the MediaBox and a Helvetica resource for /F1.
std::string text_document() {
  std::vector<std::string> streams;
  for (int page = 0; page < 500; ++page) {
    std::string s = "BT /F1 10 Tf 72 760 Td";
    for (int line = 0; line < 60; ++line) {
      s += " 0 -12 Td (Line " + std::to_string(line) + " of page " + std::to_string(page) +
           ": the quick brown fox jumps over the lazy dog) Tj";
    }
    // After ET, each stream ends by setting a full-page clipping path.
    streams.push_back(s + " ET 0 0 612 792 re W n");
  }
  return pages_pdf(streams,
                   " /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font /Subtype"
                   " /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>");
}

// There is no newline after the header, so the whole body is one line. Each append adds 11 bytes,
// and appending stops once the size reaches 64 MiB - 16, so the result stays below 64 MiB - 5.
std::string one_line_objects() {
  std::string bytes = "%PDF-1.4\n";
  while (bytes.size() < (std::size_t{64} << 20) - 16) bytes += " obj endobj";
  return bytes;
}

// Object 3 is one content stream of 100 text-showing moves. Pages 10 to 20009 all reference it, so
// the same stream is reachable 20,000 times.
std::string shared_stream_pages() {
  std::string runs = "BT";
  for (int i = 0; i < 100; ++i) runs += " 0 -1 Td (x) Tj";
  std::vector<std::pair<std::uint32_t, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {3, stream_body(runs + " ET")}};
  std::string kids;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    kids += std::to_string(10 + i) + " 0 R ";
    objects.emplace_back(10 + i, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R >>");
  }
  // The Pages object is added last because its Kids array is built in the loop. make_pdf therefore
  // gets objects in the order 1, 3, 10..20009, 2.
  objects.emplace_back(2, "<< /Type /Pages /Kids [" + kids + "] >>");
  return make_pdf(objects);
}

void run(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto analysis = pdf::analyze_pdf(bytes);
    benchmark::DoNotOptimize(analysis);
  }
  // Reporting iterations times input size gives a throughput in bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ScanTextDocument(benchmark::State& state) {
  // The function-local static builds the input on the first call, before the timed loop. Later
  // calls of this function reuse it instead of regenerating it.
  static const std::string bytes = text_document();
  run(state, bytes);
}
BENCHMARK(BM_ScanTextDocument)->Unit(benchmark::kMillisecond);

void BM_ScanOneLineObjects(benchmark::State& state) {
  static const std::string bytes = one_line_objects();
  run(state, bytes);
}
BENCHMARK(BM_ScanOneLineObjects)->Unit(benchmark::kMillisecond);

void BM_ScanSharedStreamPages(benchmark::State& state) {
  static const std::string bytes = shared_stream_pages();
  run(state, bytes);
}
BENCHMARK(BM_ScanSharedStreamPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
