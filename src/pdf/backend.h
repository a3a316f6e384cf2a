// The PDF worker: one thread per PDF operation that analyses a file once and then serves its
// pages, driven through the PdfBackend handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/result.h"
#include "pdf/analysis.h"
#include "pdf/page_records.h"

namespace quarvel::pdf {

// The reply to a preflight: every field of the analysis but its pages.
struct PdfSummary {
  std::string bytes_sha256;
  std::string pdf_version;
  std::vector<PageClass> page_classes;
  std::vector<model::Diagnostic> diagnostics;
  std::optional<std::string> producer;
  std::uint32_t page_count = 0;
  bool encrypted = false;
  bool extraction_allowed = true;
  bool operator==(const PdfSummary&) const = default;
};

// The reply to a page request: sorted copies of one analysed page's records.
struct PageContent {
  std::vector<TextRun> text_runs;    // by top, left, baseline, id, text
  std::vector<ImageRegion> regions;  // by y, x, id
  std::vector<PathRecord> paths;     // by top, left, id
  Milli width = 0;
  Milli height = 0;
  std::uint32_t page_index = 0;
  bool operator==(const PageContent&) const = default;
};

// The analysis a worker runs on a preflight's bytes; tests may supply their own.
using PdfAnalyzer = std::function<Result<PdfAnalysis, PdfBackendError>(std::string_view bytes)>;

// Copies the page's lists and sorts each copy (stable) in the orders above.
PageContent sorted_page_content(const PdfPage& page);

struct WorkerChannel;  // the request queue shared with the worker thread

// The caller's handle on one worker thread. Release (stop() or destruction) sends a shutdown
// and joins the thread, so the thread never outlives its handle.
class PdfBackend {
 public:
  // Starts the worker thread; Malformed "worker spawn failed: {}" when it cannot be started.
  static Result<PdfBackend, PdfBackendError> spawn();
  static Result<PdfBackend, PdfBackendError> spawn_with(PdfAnalyzer analyzer);

  PdfBackend(PdfBackend&&) noexcept;
  PdfBackend& operator=(PdfBackend&&) noexcept;
  PdfBackend(const PdfBackend&) = delete;
  PdfBackend& operator=(const PdfBackend&) = delete;
  ~PdfBackend();

  // Hands the worker the whole file and waits for its summary. A caller that has no more use
  // for its bytes moves them in rather than having them copied. `meanwhile`, when given, runs on
  // the calling thread while the worker reads the file.
  Result<PdfSummary, PdfBackendError> preflight(std::string bytes,
                                                const std::function<void()>& meanwhile = {});
  // One page of the last successful preflight.
  Result<PageContent, PdfBackendError> extract_page(std::uint32_t page_index);
  // Pages `first` to `first + count - 1` in one hand-off, as that many extract_page calls would
  // give them; the error of the first page that fails.
  Result<std::vector<PageContent>, PdfBackendError> extract_pages(std::uint32_t first,
                                                                  std::uint32_t count);
  // Releases the worker: shutdown and join. Later requests answer WorkerStopped.
  void stop();

 private:
  PdfBackend(std::shared_ptr<WorkerChannel> channel, std::thread thread);

  std::shared_ptr<WorkerChannel> channel_;
  std::thread thread_;
};

}  // namespace quarvel::pdf
