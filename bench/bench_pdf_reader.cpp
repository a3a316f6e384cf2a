// The object-model page reader on real files: time, pages per second and the process's peak
// resident memory. The files are named in QUARVEL_BENCH_PDFS (separated by colons); by default
// the two large manuals Debian installs, when present. Run one file per process
// (--benchmark_filter) for a peak that belongs to that file alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/qpdf_reader.h"

namespace {

namespace pdf = quarvel::pdf;

std::vector<std::string> bench_files() {
  std::string list =
      "/usr/share/R/doc/manual/refman.pdf:"
      "/usr/share/doc/lilypond/html/Documentation/notation.pdf";
  if (const char* env = std::getenv("QUARVEL_BENCH_PDFS")) list = env;
  std::vector<std::string> files;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ':');) {
    if (!item.empty() && std::filesystem::exists(item)) files.push_back(item);
  }
  return files;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void read_document(benchmark::State& state, const std::string& path) {
  const std::string bytes = read_all(path);
  std::size_t pages = 0;
  for (auto _ : state) {
    auto document = pdf::read_pdf_document(bytes);
    if (!document.ok()) {
      state.SkipWithError(pdf::to_display(document.error()).c_str());
      return;
    }
    pages = document.value().pages.size();
    benchmark::DoNotOptimize(document);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["file_mb"] = static_cast<double>(bytes.size()) / (1 << 20);
}

const bool registered = [] {
  for (const std::string& file : bench_files()) {
    benchmark::RegisterBenchmark(
        ("read_pdf_document/" + std::filesystem::path(file).stem().string()).c_str(), read_document,
        file)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
