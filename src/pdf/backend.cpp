#include "pdf/backend.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <tuple>
#include <variant>

#if defined(__linux__)
#include <pthread.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarvel::pdf {
namespace {

// At most 15 characters: Linux refuses longer thread names.
constexpr char kWorkerThreadName[] = "quarvel-pdf";

// Hands the memory this thread has freed back to the system. The worker's allocations live in
// an arena of its own, which keeps freed memory for the thread's next requests: after an
// analysis that arena holds what the reader used (hundreds of megabytes for a long document)
// while the caller builds its document from the pages on another thread. The release costs
// time of its own, so it is made only for a caller that goes on to ask for pages, and only when
// there is much to give back (free memory inside the heap; its top is kept for what comes next):
// a short document's few megabytes cost less to keep than to give back and fault in again.
void release_freed_memory() {
#if defined(__GLIBC__)
  constexpr std::size_t kWorthReleasing = std::size_t{64} << 20;
  const struct mallinfo2 info = mallinfo2();
  if (info.fordblks - std::min(info.fordblks, info.keepcost) < kWorthReleasing) return;
  (void)malloc_trim(0);
#endif
}

using SummaryResult = Result<PdfSummary, PdfBackendError>;
using PagesResult = Result<std::vector<PageContent>, PdfBackendError>;

struct PreflightRequest {
  std::string bytes;
  std::promise<SummaryResult> reply;
};
// Pages first to first + count - 1: one hand-off between the threads serves many pages.
struct ExtractPageRequest {
  std::uint32_t first = 0;
  std::uint32_t count = 1;
  std::promise<PagesResult> reply;
};
struct ShutdownRequest {};
using PdfRequest = std::variant<PreflightRequest, ExtractPageRequest, ShutdownRequest>;

PdfSummary summarize(const PdfAnalysis& a) {
  return PdfSummary{a.bytes_sha256, a.pdf_version, a.page_classes, a.diagnostics,
                    a.producer,     a.page_count,  a.encrypted,    a.extraction_allowed};
}

// Waits for the one reply of a request; a reply queue closed without a reply means the worker
// has gone.
template <typename T>
Result<T, PdfBackendError> await_reply(std::future<Result<T, PdfBackendError>>& reply) {
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return make_err(PdfBackendError{pdf_error::WorkerStopped{}});
  }
}

}  // namespace

// An unbounded first-in-first-out queue of requests. Once the worker has left its loop the
// queue is closed: later sends fail and requests still queued are dropped, which closes their
// reply queues.
struct WorkerChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<PdfRequest> queue;
  bool closed = false;

  bool send(PdfRequest request) {
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      queue.push_back(std::move(request));
    }
    ready.notify_one();
    return true;
  }

  PdfRequest receive() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !queue.empty(); });
    PdfRequest request = std::move(queue.front());
    queue.pop_front();
    return request;
  }

  void close() {
    std::deque<PdfRequest> dropped;
    std::lock_guard lock(mutex);
    closed = true;
    dropped.swap(queue);
  }
};

namespace {

// Sets the request's reply; a caller that has gone is ignored.
template <typename T>
void answer(std::promise<T>& reply, T value) {
  try {
    reply.set_value(std::move(value));
  } catch (const std::future_error&) {
  }
}

void worker_loop(const std::shared_ptr<WorkerChannel>& channel, const PdfAnalyzer& analyzer) {
  std::optional<PdfAnalysis> kept;
  bool analysed_since_release = false;
  bool served_pages = false;
  while (true) {
    PdfRequest request = channel->receive();
    if (std::holds_alternative<ShutdownRequest>(request)) {
      // The kept analysis goes while the caller goes on with the document it built.
      if (served_pages) {
        kept.reset();
        release_freed_memory();
      }
      break;
    }
    if (auto* preflight = std::get_if<PreflightRequest>(&request)) {
      SummaryResult result = make_err(PdfBackendError{pdf_error::Panicked{"preflight"}});
      try {
        auto analysis = analyzer(preflight->bytes);
        if (analysis.ok()) {
          result = summarize(*analysis);
          kept = std::move(analysis).value();
        } else {
          result = make_err(std::move(analysis).error());
        }
      } catch (...) {
        result = make_err(PdfBackendError{pdf_error::Panicked{"preflight"}});
      }
      analysed_since_release = true;
      answer(preflight->reply, std::move(result));
      continue;
    }
    auto& extract = std::get<ExtractPageRequest>(request);
    if (analysed_since_release) {
      release_freed_memory();
      analysed_since_release = false;
    }
    served_pages = true;
    PagesResult result = make_err(PdfBackendError{pdf_error::Panicked{"extract_page"}});
    try {
      if (!kept) {
        result = make_err(PdfBackendError{pdf_error::PreflightRequired{}});
      } else {
        std::vector<PageContent> pages;
        pages.reserve(std::min<std::size_t>(extract.count, kept->pages.size()));
        for (std::uint64_t i = extract.first; i < std::uint64_t{extract.first} + extract.count;
             ++i) {
          if (i >= kept->pages.size()) break;
          pages.push_back(sorted_page_content(kept->pages[i]));
        }
        if (pages.size() < extract.count) {
          result = make_err(PdfBackendError{
              pdf_error::PageOutOfRange{static_cast<std::uint32_t>(extract.first + pages.size())}});
        } else {
          result = std::move(pages);
        }
      }
    } catch (...) {
      result = make_err(PdfBackendError{pdf_error::Panicked{"extract_page"}});
    }
    answer(extract.reply, std::move(result));
  }
}

// The thread body: nothing that escapes the loop ends the process.
void worker_main(std::shared_ptr<WorkerChannel> channel, PdfAnalyzer analyzer) {
  try {
    worker_loop(channel, analyzer);
  } catch (...) {
  }
  try {
    channel->close();
  } catch (...) {
  }
}

}  // namespace

namespace {

// A stable sort that leaves a list already in order as it is, without the buffer a stable sort
// takes: most pages' lists come in order.
template <typename T, typename Less>
void sort_stable(std::vector<T>& list, Less less) {
  if (std::is_sorted(list.begin(), list.end(), less)) return;
  std::stable_sort(list.begin(), list.end(), less);
}

}  // namespace

PageContent sorted_page_content(const PdfPage& page) {
  PageContent content{page.text_runs, page.regions, page.paths,
                      page.width,     page.height,  page.page_index};
  sort_stable(content.text_runs, [](const TextRun& a, const TextRun& b) {
    return std::tie(a.top, a.left, a.baseline, a.id, a.text) <
           std::tie(b.top, b.left, b.baseline, b.id, b.text);
  });
  sort_stable(content.regions, [](const ImageRegion& a, const ImageRegion& b) {
    return std::tie(a.y, a.x, a.id) < std::tie(b.y, b.x, b.id);
  });
  sort_stable(content.paths, [](const PathRecord& a, const PathRecord& b) {
    return std::tie(a.top, a.left, a.id) < std::tie(b.top, b.left, b.id);
  });
  return content;
}

Result<PdfBackend, PdfBackendError> PdfBackend::spawn() {
  return spawn_with([](std::string_view bytes) { return analyze_pdf(bytes); });
}

Result<PdfBackend, PdfBackendError> PdfBackend::spawn_with(PdfAnalyzer analyzer) {
  auto channel = std::make_shared<WorkerChannel>();
  std::thread thread;
  try {
    thread = std::thread(worker_main, channel, std::move(analyzer));
  } catch (const std::system_error& e) {
    return make_err(
        PdfBackendError{pdf_error::Malformed{std::string("worker spawn failed: ") + e.what()}});
  }
#if defined(__linux__)
  // A name that cannot be set leaves the default one; the worker runs either way.
  (void)pthread_setname_np(thread.native_handle(), kWorkerThreadName);
#endif
  return PdfBackend(std::move(channel), std::move(thread));
}

PdfBackend::PdfBackend(std::shared_ptr<WorkerChannel> channel, std::thread thread)
    : channel_(std::move(channel)), thread_(std::move(thread)) {}

PdfBackend::PdfBackend(PdfBackend&&) noexcept = default;

PdfBackend& PdfBackend::operator=(PdfBackend&& other) noexcept {
  if (this != &other) {
    stop();
    channel_ = std::move(other.channel_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

PdfBackend::~PdfBackend() {
  stop();
}

Result<PdfSummary, PdfBackendError> PdfBackend::preflight(std::string bytes,
                                                          const std::function<void()>& meanwhile) {
  if (!channel_) return make_err(PdfBackendError{pdf_error::WorkerStopped{}});
  PreflightRequest request{std::move(bytes), {}};
  auto reply = request.reply.get_future();
  if (!channel_->send(std::move(request))) {
    return make_err(PdfBackendError{pdf_error::WorkerStopped{}});
  }
  if (meanwhile) meanwhile();
  return await_reply(reply);
}

Result<PageContent, PdfBackendError> PdfBackend::extract_page(std::uint32_t page_index) {
  auto pages = extract_pages(page_index, 1);
  if (!pages.ok()) return make_err(std::move(pages).error());
  return std::move(pages->front());
}

Result<std::vector<PageContent>, PdfBackendError> PdfBackend::extract_pages(std::uint32_t first,
                                                                            std::uint32_t count) {
  if (!channel_) return make_err(PdfBackendError{pdf_error::WorkerStopped{}});
  if (count == 0) return std::vector<PageContent>{};
  ExtractPageRequest request{first, count, {}};
  auto reply = request.reply.get_future();
  if (!channel_->send(std::move(request))) {
    return make_err(PdfBackendError{pdf_error::WorkerStopped{}});
  }
  return await_reply(reply);
}

void PdfBackend::stop() {
  if (channel_) (void)channel_->send(ShutdownRequest{});
  if (thread_.joinable()) thread_.join();
}

}  // namespace quarvel::pdf
