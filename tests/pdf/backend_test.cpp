/*
 * Tests PdfBackend, which runs a PDF analysis on a worker thread. preflight hands bytes to an
 * analysis function and keeps the result of the last successful run. The function is a fake one
 * given through spawn_with, or the real one behind spawn. extract_page and extract_pages then
 * serve pages of that kept result, so every extraction must follow a preflight. Errors are
 * compared by their display text, and a stopped backend answers every request with one
 * worker-stopped error. A last group checks the order sorted_page_content gives to text runs,
 * regions and paths.
 */
#include "pdf/backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace quarvel::pdf {
namespace {

// Turns an error into its display text, so the tests compare messages as plain strings.
std::string shown(const PdfBackendError& e) {
  return to_display(e);
}

// Builds a 612 by 792 pt page in thousandths of a point, with one run of text "t" per id; the ids
// are moved out of the by-value vector.
PdfPage page_with(std::uint32_t index, std::vector<std::string> run_ids) {
  PdfPage page;
  page.page_index = index;
  page.width = 612000;
  page.height = 792000;
  for (std::string& id : run_ids) {
    TextRun run;
    run.id = std::move(id);
    run.text = "t";
    page.text_runs.push_back(std::move(run));
  }
  return page;
}

// Analyses "one", "three" or "bad" as fixed documents; "throw" throws from inside.
Result<PdfAnalysis, PdfBackendError> fake_analysis(std::string_view bytes) {
  // Throwing here lets a test check that the backend turns an exception from the analysis into an
  // error reply and keeps serving the earlier analysis.
  if (bytes == "throw") throw std::runtime_error("boom");
  if (bytes == "bad") return make_err(PdfBackendError{pdf_error::NotPdf{}});
  PdfAnalysis a;
  // The input is stored as the hash, so a test can check that the summary reports the analysed
  // bytes: "three" gives bytes_sha256 "three".
  a.bytes_sha256 = std::string(bytes);
  // Page i gets the run id p<i+1>_t001, so page 2 of "three" holds p3_t001; any other input gives
  // one page.
  const std::uint32_t n = bytes == "three" ? 3 : 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    a.pages.push_back(page_with(i, {"p" + std::to_string(i + 1) + "_t001"}));
    a.page_classes.push_back(PageClass::Text);
  }
  a.page_count = n;
  return a;
}

// EXPECT_TRUE is used because gtest's ASSERT macros only work in functions that return void.
PdfBackend spawn_fake() {
  auto backend = PdfBackend::spawn_with(fake_analysis);
  EXPECT_TRUE(backend.ok());
  return std::move(backend).value();
}

// Without a preflight the backend holds no analysis, so even page 0 is refused.
TEST(PdfBackend, PageRequestsNeedAPreflight) {
  PdfBackend backend = spawn_fake();
  auto page = backend.extract_page(0);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(shown(page.error()), "preflight must run before extraction");
}

TEST(PdfBackend, ServesThePagesOfTheLastGoodPreflight) {
  PdfBackend backend = spawn_fake();
  auto summary = backend.preflight("three");
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->page_count, 3u);
  EXPECT_EQ(summary->bytes_sha256, "three");
  // Indices start at zero: with three pages, 2 is the last and 3 is the first out of range.
  auto last = backend.extract_page(2);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->page_index, 2u);
  EXPECT_EQ(last->text_runs[0].id, "p3_t001");
  auto beyond = backend.extract_page(3);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(shown(beyond.error()), "page 3 is out of range");

  // A failed preflight, and one that throws, keep the earlier analysis.
  auto bad = backend.preflight("bad");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(shown(bad.error()), "input is not a PDF");
  auto thrown = backend.preflight("throw");
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(shown(thrown.error()), "pdf backend panicked while handling preflight");
  EXPECT_TRUE(backend.extract_page(2).ok());

  // A later good preflight replaces it.
  ASSERT_TRUE(backend.preflight("one").ok());
  // "one" has a single page, so index 1 now fails where index 2 succeeded just before.
  EXPECT_FALSE(backend.extract_page(1).ok());
}

TEST(PdfBackend, ServesRunsOfPagesInOneRequest) {
  PdfBackend backend = spawn_fake();
  EXPECT_EQ(shown(backend.extract_pages(0, 2).error()), "preflight must run before extraction");
  ASSERT_TRUE(backend.preflight("three").ok());
  // The arguments are a first index and a count: (1, 2) yields pages 1 and 2.
  auto pages = backend.extract_pages(1, 2);
  ASSERT_TRUE(pages.ok());
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0], backend.extract_page(1).value());
  EXPECT_EQ((*pages)[1].text_runs[0].id, "p3_t001");
  // The error is that of the first page the worker does not hold, as page by page.
  EXPECT_EQ(shown(backend.extract_pages(1, 5).error()), "page 3 is out of range");
  EXPECT_EQ(shown(backend.extract_pages(7, 1).error()), "page 7 is out of range");
  // A count of zero asks for no page, so it succeeds with an empty list even though index 3 is
  // past the end.
  EXPECT_TRUE(backend.extract_pages(3, 0).value().empty());
}

TEST(PdfBackend, WorkOfTheCallerRunsWhileTheWorkerReads) {
  // The analysis waits for the caller's work: it can finish only when that work runs while the
  // worker reads, not after.
  std::promise<void> caller_ran;
  std::shared_future<void> ran = caller_ran.get_future().share();
  auto backend = PdfBackend::spawn_with([ran](std::string_view bytes) {
    if (ran.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return Result<PdfAnalysis, PdfBackendError>(
          make_err(PdfBackendError{pdf_error::Malformed{"the caller's work did not run"}}));
    }
    return fake_analysis(bytes);
  });
  ASSERT_TRUE(backend.ok());
  int calls = 0;
  // The second argument is work the calling thread runs while it waits. It must run exactly once,
  // and it sets the promise that releases the analysis.
  auto summary = backend->preflight("one", [&] {
    ++calls;
    caller_ran.set_value();
  });
  ASSERT_TRUE(summary.ok()) << shown(summary.error());
  EXPECT_EQ(calls, 1);
}

TEST(PdfBackend, StoppedWorkerAnswersWorkerStopped) {
  PdfBackend backend = spawn_fake();
  // After stop, preflight and extraction alike fail with the same error.
  backend.stop();
  auto summary = backend.preflight("one");
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(shown(summary.error()), "pdf backend worker stopped");
  auto page = backend.extract_page(0);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(shown(page.error()), "pdf backend worker stopped");
  backend.stop();  // releasing again does nothing
}

#if defined(__linux__)
TEST(PdfBackend, WorkerThreadHasAShortName) {
  std::string name;
  auto backend = PdfBackend::spawn_with([&](std::string_view bytes) {
    char buffer[32] = {};
    // The analysis runs on the worker thread, so the name read here is the worker's. Linux allows
    // 16 bytes including the terminator, which the 11-character name fits.
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    return fake_analysis(bytes);
  });
  ASSERT_TRUE(backend.ok());
  ASSERT_TRUE(backend->preflight("one").ok());
  EXPECT_EQ(name, "quarvel-pdf");
}
#endif

TEST(SortedPageContent, OrdersEachListByItsKeys) {
  PdfPage page;
  auto run = [](std::string id, Milli top, Milli left, Milli baseline, std::string text) {
    TextRun r;
    r.id = std::move(id);
    r.top = top;
    r.left = left;
    r.baseline = baseline;
    r.text = std::move(text);
    return r;
  };
  // Runs sort by top first, with ties decided by left and then baseline, and last by id compared
  // as a string. So g (top -1) leads, f (baseline 2) precedes e (baseline 3), and p1_t1000 comes
  // before p1_t999.
  page.text_runs = {run("p1_t999", 10, 0, 0, "a"),  run("p1_t1000", 10, 0, 0, "b"),
                    run("p1_t011", 10, 0, 0, "c"),  run("p1_t010", 10, 0, 0, "d"),
                    run("p1_t001", 10, -5, 3, "e"), run("p1_t002", 10, -5, 2, "f"),
                    run("p1_t003", -1, 50, 0, "g")};
  page.regions = {{"b", "", "", 1, 0, 0, 0}, {"a", "", "", 1, 0, 0, 0}, {"c", "", "", 0, 9, 0, 0}};
  // The fields are id, left, top, right, bottom and a flag. p1_path003 has the smaller top and
  // leads, while the other two tie and fall back to their ids.
  page.paths = {{"p1_path002", 5, 1, 0, 0, true},
                {"p1_path001", 5, 1, 0, 0, true},
                {"p1_path003", 5, 0, 0, 0, true}};
  const PageContent content = sorted_page_content(page);
  std::vector<std::string> texts;
  for (const TextRun& r : content.text_runs) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"g", "f", "e", "d", "c", "b", "a"}));
  EXPECT_EQ(content.regions[0].id, "a");  // y before x, then id
  EXPECT_EQ(content.regions[2].id, "c");
  EXPECT_EQ(content.paths[0].id, "p1_path003");
  EXPECT_EQ(content.paths[1].id, "p1_path001");
}

TEST(PdfBackend, AnalysesRealBytes) {
  // spawn uses the real analysis, which rejects bytes that are not a PDF with the same error the
  // fake gives for "bad".
  auto backend = PdfBackend::spawn();
  ASSERT_TRUE(backend.ok());
  auto summary = backend->preflight("not a pdf");
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(shown(summary.error()), "input is not a PDF");
}

// The command line holds the locks of standard output and standard error for the whole
// command, also while it waits for the worker: nothing the worker runs (the object-model
// reader and its library included) may write to or flush those streams.
TEST(PdfBackend, WorkerNeverWaitsForTheCallersStreamLocks) {
  std::ifstream in(std::filesystem::path(QUARVEL_FIXTURES_DIR) / "pdf" / "synthetic" / "flate.pdf",
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto backend = PdfBackend::spawn();
  ASSERT_TRUE(backend.ok());
  ::flockfile(stdout);
  ::flockfile(stderr);
  // preflight runs on another thread because this one holds both stream locks. A worker that wrote
  // to either stream would block until they are released, and the 60-second wait would then time
  // out.
  auto reply = std::async(std::launch::async, [&] { return backend->preflight(bytes.str()); });
  const bool answered = reply.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  ::funlockfile(stderr);
  ::funlockfile(stdout);
  EXPECT_TRUE(answered) << "the PDF worker blocked on standard output or standard error";
  // Waits for the reply even after a timeout, now that the locks are free, so the task never
  // outlives the backend and bytes it captures by reference.
  reply.wait();
}

}  // namespace
}  // namespace quarvel::pdf
