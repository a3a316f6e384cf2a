// The Markdown front end on a multi-megabyte real corpus (the Node.js API documentation that
// Debian's nodejs package installs, concatenated in name order), beside cmark-gfm's own parse
// and HTML render of the same bytes. Skips with a message when the corpus is missing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "md/cmark_adapter.h"
#include "md/compact.h"
#include "md/markdown.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCorpusDir = "/usr/share/doc/nodejs/api";

// Read once and shared by every benchmark. The .md files are joined with nothing between them. A
// missing directory only sets ec and yields no entries, and an unreadable file adds nothing, so
// the result is then empty.
const std::string& corpus() {
  static const std::string text = [] {
    std::string out;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(kCorpusDir, ec)) {
      if (e.path().extension() == ".md") files.push_back(e.path());
    }
    // Sorting by path makes the bytes the same whatever order the directory lists its entries in.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      std::ifstream in(p, std::ios::binary);
      out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return text;
}

bool have_corpus(benchmark::State& state) {
  // Anything under 1 MiB counts as a missing corpus, so a nearly empty directory is skipped as
  // well.
  if (corpus().size() >= (1u << 20)) return true;
  state.SkipWithError("no Markdown corpus under /usr/share/doc/nodejs/api (install nodejs-doc)");
  return false;
}

void set_bytes(benchmark::State& state) {
  // Rates are corpus bytes per second for every benchmark that reads the corpus, whatever stage it
  // times.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(corpus().size()));
}

// Shared by parsing, compaction and rendering, so all stages see the same file name and profile.
const quarvel::md::MarkdownParseOptions kOptions{"input.md",
                                                 quarvel::model::Profile::MarkdownCanonical};

void BM_CmarkGfmParseRenderHtml(benchmark::State& state) {
  if (!have_corpus(state)) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarvel::md::commonmark_parse_and_render_html(corpus()));
  }
  set_bytes(state);
}

void BM_ParseMarkdown(benchmark::State& state) {
  if (!have_corpus(state)) return;
  for (auto _ : state) {
    quarvel::model::Document doc = quarvel::md::parse_markdown(corpus(), kOptions);
    benchmark::DoNotOptimize(doc.blocks.data());
  }
  set_bytes(state);
}

void BM_CompactMarkdown(benchmark::State& state) {
  if (!have_corpus(state)) return;
  const quarvel::model::Document parsed = quarvel::md::parse_markdown(corpus(), kOptions);
  for (auto _ : state) {
    // compact_markdown changes the document, so each iteration compacts a fresh copy of the parsed
    // result, and making the copy is kept out of the timing.
    state.PauseTiming();
    quarvel::model::Document doc = parsed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(quarvel::md::compact_markdown(doc, kOptions.profile));
  }
  set_bytes(state);
}

void BM_RenderCanonicalMarkdown(benchmark::State& state) {
  if (!have_corpus(state)) return;
  // Parsed and compacted once, outside the loop, so each iteration times rendering alone on the
  // same compacted document.
  quarvel::model::Document doc = quarvel::md::parse_markdown(corpus(), kOptions);
  quarvel::md::compact_markdown(doc, kOptions.profile);
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarvel::md::render_canonical_markdown(doc));
  }
  set_bytes(state);
}

// Parse, compact rewrite and canonical rendering, as the package builder runs them; compare
// with BM_CmarkGfmParseRenderHtml.
void BM_FrontEndPipeline(benchmark::State& state) {
  if (!have_corpus(state)) return;
  for (auto _ : state) {
    quarvel::model::Document doc = quarvel::md::parse_markdown(corpus(), kOptions);
    quarvel::md::compact_markdown(doc, kOptions.profile);
    benchmark::DoNotOptimize(quarvel::md::render_canonical_markdown(doc));
  }
  set_bytes(state);
}

// A megabyte of "[" without a closing bracket: linear, not one rescan per bracket.
void BM_ScanInlineLinksUnclosedBrackets(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20)) text += "[a ";
  text += "[x](u)";
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::md::scan_inline_links(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_CmarkGfmParseRenderHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderCanonicalMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEndPipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInlineLinksUnclosedBrackets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
