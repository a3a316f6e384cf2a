// A fresh package build and a cache hit of a multi-megabyte Markdown input, beside a plain
// SHA-256 pass over the same package files: a cache hit verifies every file's digest, so it
// should cost little more than hashing them. Then a fact-dense paragraph, whose package is
// dozens of times its size, beside the floor of writing, syncing and hashing the same package
// bytes: its build should stay within 2x of that floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/ids.h"
#include "package/cache.h"
#include "package/package.h"
#include "package/platform.h"

namespace {

namespace fs = std::filesystem;
using quarvel::package::build_package;
using quarvel::package::InputPath;
using quarvel::package::PackageReport;
using quarvel::package::PackageRequest;

// About 4 MB of mixed Markdown: headings, prose with facts, lists, code and tables.
std::string sample_markdown() {
  std::string text;
  for (int i = 0; text.size() < (4u << 20); ++i) {
    const std::string n = std::to_string(i);
    text += "## Section " + n + "\n\n";
    text += "The order ORD-" + n + " ships on 2024-03-" + std::to_string(1 + i % 28) + " for $" +
            n + ".50 to ops" + n + "@example.com; see https://example.com/docs/" +
            std::to_string(i % 5) + " and RFC 9110 section " + n +
            ". The quick brown fox "
            "jumps over the lazy dog while the deployment runs for " +
            n + " ms.\n\n";
    text += "- item one of " + n + "\n- item two with `code_" + n + "()`\n\n";
    if (i % 10 == 0) {
      text += "| key | value |\n|---|---|\n| a" + n + " | " + n + " kg |\n\n";
      text += "```python\ndef f_" + n + "(x):\n    return x * " + n + "\n```\n\n";
    }
  }
  return text;
}

struct Fixture {
  fs::path dir;
  fs::path input;
  Fixture() {
    std::string templ = (fs::temp_directory_path() / "quarvel-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    input = dir / "input.md";
    std::ofstream(input, std::ios::binary) << sample_markdown();
    ::unsetenv("SOURCE_DATE_EPOCH");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

PackageReport build_into(const fs::path& out) {
  auto r = build_package(
      PackageRequest{InputPath{fixture().input}, out, quarvel::model::Profile::RagPackage, {}}, {});
  if (!r.ok()) std::abort();
  return std::move(r).value();
}

void BM_FreshBuild(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    const fs::path out = fixture().dir / ("fresh" + std::to_string(n++));
    benchmark::DoNotOptimize(build_into(out));
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * fs::file_size(fixture().input));
}
BENCHMARK(BM_FreshBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CacheHit(benchmark::State& state) {
  const fs::path out = fixture().dir / "cached";
  build_into(out);
  for (auto _ : state) {
    PackageReport r = build_into(out);
    if (!r.cached) std::abort();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMillisecond);

// The verification step of a cache hit alone: every listed file streamed through SHA-256 and
// the directory walked. The rest of a hit is reading the document and fact sheet for the
// report's block, page and fact counts.
void BM_VerifyPackage(benchmark::State& state) {
  const PackageReport r = build_into(fixture().dir / "cached");
  for (auto _ : state) {
    auto verified = quarvel::package::verify_cached_package(r.package_dir, r.manifest);
    if (!verified.ok()) std::abort();
    benchmark::DoNotOptimize(verified);
  }
}
BENCHMARK(BM_VerifyPackage)->Unit(benchmark::kMillisecond);

// Reading and hashing every file of the same package through a fixed buffer, as `sha256sum`
// does.
void BM_HashPackageFiles(benchmark::State& state) {
  const PackageReport r = build_into(fixture().dir / "cached");
  std::vector<char> buf(std::size_t{1} << 18);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& e : fs::recursive_directory_iterator(r.package_dir)) {
      if (!e.is_regular_file()) continue;
      std::FILE* f = std::fopen(e.path().c_str(), "rb");
      if (f == nullptr) std::abort();
      quarvel::model::Sha256Hasher hasher;
      std::size_t n = 0;
      while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        hasher.update(std::string_view(buf.data(), n));
        bytes += n;
      }
      std::fclose(f);
      benchmark::DoNotOptimize(hasher.finish_hex());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_HashPackageFiles)->Unit(benchmark::kMillisecond);

// A 5 MiB paragraph dense with facts: amounts, dates, ids, URLs, hashes and quantities.
std::string fact_dense_paragraph() {
  std::string text;
  for (std::uint64_t n = 0; text.size() < (5u << 20); ++n) {
    const std::string hash = quarvel::model::sha256_hex_string(std::to_string(n)).substr(0, 40);
    const std::string i = std::to_string(n);
    text += "Paid $" + std::to_string(n % 997) + "." + std::to_string(10 + n % 90) + " on 2024-" +
            std::to_string(10 + n % 3) + "-" + std::to_string(10 + n % 19) + " for ORD-" + i +
            " see https://example.com/r/" + i + " sha " + hash + " weight " +
            std::to_string(n % 500) + " kg ";
  }
  return text + "\n";
}

struct FactDense {
  fs::path dir;
  fs::path input;
  FactDense() {
    std::string templ = (fs::temp_directory_path() / "quarvel-bench-facts-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    input = dir / "facts.md";
    std::ofstream(input, std::ios::binary) << fact_dense_paragraph();
  }
  ~FactDense() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

FactDense& fact_dense() {
  static FactDense f;
  return f;
}

PackageReport build_fact_dense(const fs::path& out) {
  auto r = build_package(
      PackageRequest{
          InputPath{fact_dense().input}, out, quarvel::model::Profile::MarkdownCanonical, {}},
      {});
  if (!r.ok()) std::abort();
  return std::move(r).value();
}

void BM_FactDenseBuild(benchmark::State& state) {
  int n = 0;
  std::uint64_t package_bytes = 0;
  for (auto _ : state) {
    const fs::path out = fact_dense().dir / ("fresh" + std::to_string(n++));
    const PackageReport r = build_fact_dense(out);
    state.PauseTiming();
    package_bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(r.package_dir)) {
      if (e.is_regular_file()) package_bytes += e.file_size();
    }
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.counters["package_MB"] = static_cast<double>(package_bytes) / 1e6;
}
BENCHMARK(BM_FactDenseBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor for the build above: the same package bytes, already in memory, written into one
// new file, synced, and hashed with SHA-256.
void BM_FactDenseWriteAndHashFloor(benchmark::State& state) {
  std::string bytes;
  {
    const PackageReport r = build_fact_dense(fact_dense().dir / "floor_source");
    for (const auto& e : fs::recursive_directory_iterator(r.package_dir)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(fact_dense().dir / "floor_source");
  }
  const fs::path target = fact_dense().dir / "floor.bin";
  for (auto _ : state) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
    benchmark::DoNotOptimize(quarvel::model::sha256_hex_string(bytes));
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.counters["package_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_FactDenseWriteAndHashFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The builder is measured in a process prepared as the command line prepares one.
  quarvel::package::platform::tune_heap_for_one_build();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
