#include "pdf/qpdf_reader.h"

#include <cmath>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <stdexcept>

#include "pdf/content_lexer.h"
#include "pdf/page_geometry.h"
#include "pdf/qpdf_fonts.h"
#include "pdf/qpdf_util.h"

namespace quarvel::pdf {
namespace {

// Nested Form XObjects followed from a page; deeper ones are not drawn.
constexpr std::size_t kMaxFormDepth = 16;
// Parents walked up from a page for its box and its resources.
constexpr std::size_t kMaxParentWalk = 256;

PdfBackendError malformed(std::string message) {
  return PdfBackendError{pdf_error::Malformed{std::move(message)}};
}

std::optional<std::pair<Milli, Milli>> page_box_size(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() < 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = box.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
  }
  return std::pair{to_milli(std::fabs(v[2] - v[0])), to_milli(std::fabs(v[3] - v[1]))};
}

// The page's size from its MediaBox, else its CropBox, looked up the parents; 612 x 792 pt
// when none is found or the parents loop.
std::pair<Milli, Milli> page_size(QPDFObjectHandle page) {
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle node = page;
  for (std::size_t step = 0; step < kMaxParentWalk; ++step) {
    if (!visited.insert(node.getObjGen()).second || !node.isDictionary()) break;
    for (const char* key : {"/MediaBox", "/CropBox"}) {
      if (node.hasKey(key)) {
        if (auto size = page_box_size(node.getKey(key))) return *size;
      }
    }
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (!parent.isIndirect()) break;
    node = parent;
  }
  return {612000, 792000};
}

QPDFObjectHandle page_resources(QPDFObjectHandle page) {
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle node = page;
  for (std::size_t step = 0; step < kMaxParentWalk; ++step) {
    if (!node.isDictionary()) break;
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
    QPDFObjectHandle resources = node.getKey("/Resources");
    if (resources.isDictionary()) return resources;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newDictionary();
}

// One content stream being interpreted: the page's, or a Form XObject's.
struct Frame {
  std::string data;
  ContentLexer lexer;
  QPDFObjectHandle resources;
  bool form = false;

  Frame(std::string bytes, QPDFObjectHandle resources_, bool form_)
      : data(std::move(bytes)), lexer(data), resources(std::move(resources_)), form(form_) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
};

class DocumentReader {
 public:
  Result<ReaderPage, PdfBackendError> read_page(QPDFObjectHandle page) {
    ReaderPage out;
    std::tie(out.width, out.height) = page_size(page);

    std::string content;
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
      streams = contents.getArrayAsVector();
    } else {
      streams.push_back(contents);
    }
    for (QPDFObjectHandle& stream : streams) {
      if (!stream.isStream()) continue;
      if (auto error = decode_stream(stream, &content, kMaxStreamBytes)) {
        return make_err(malformed("page content decode failed: " + *error));
      }
      // Operators may not run across stream boundaries glued together.
      content.push_back('\n');
    }
    if (!charge(content.size())) return make_err(malformed(std::string(kContentBudgetMessage)));

    TextExtractor extractor;
    std::vector<std::unique_ptr<Frame>> frames;
    frames.push_back(std::make_unique<Frame>(std::move(content), page_resources(page), false));
    std::set<QPDFObjGen> visited_forms;
    std::vector<PdfValue> operands;
    std::string_view op;
    while (!frames.empty()) {
      Frame& frame = *frames.back();
      if (!frame.lexer.next(op, operands)) {
        if (frame.form) extractor.end_form();
        frames.pop_back();
        continue;
      }
      if (op == "Tf") {
        set_font(extractor, frame.resources, operands);
      } else if (op == "Do") {
        if (auto form =
                open_form(extractor, frame.resources, operands, frames.size(), visited_forms)) {
          if (!form->ok()) return make_err(std::move(form->error()));
          frames.push_back(std::move(form->value()));
        }
      } else if (op == "ID") {
        extractor.paint_image();
      } else {
        extractor.operation(op, operands);
      }
      if (items_ + extractor.item_count() > kContentItemBudget) {
        return make_err(malformed(std::string(kContentBudgetMessage)));
      }
    }
    out.content = extractor.finish();
    items_ += out.content.lines.size() + out.content.rects.size();
    return out;
  }

 private:
  // Counts decoded content against the document's allowance.
  bool charge(std::size_t bytes) { return budget_.charge_bytes(bytes); }

  static const PdfValue* last_name(const std::vector<PdfValue>& operands) {
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
      if (it->is_name()) return &*it;
    }
    return nullptr;
  }

  void set_font(TextExtractor& extractor, QPDFObjectHandle resources,
                const std::vector<PdfValue>& operands) {
    const PdfValue* name = last_name(operands);
    double size = 0;
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
      if (it->is_number()) {
        size = it->number;
        break;
      }
    }
    if (name == nullptr) {
      extractor.set_font(nullptr, "Unknown", size);
      return;
    }
    extractor.set_font(fonts_.font_for(resources, name->text), name->text, size);
  }

  // Kept out of line: inlined, g++ 12 warns about an uninitialised variant member here.
  [[gnu::noinline]] static Result<std::unique_ptr<Frame>, PdfBackendError> frame_error(
      std::string message) {
    return make_err(malformed(std::move(message)));
  }

  // For "Do": marks an image, or opens a Form XObject's content as a new frame. Nothing when
  // the object is missing, already drawn on this page or nested too deep.
  std::optional<Result<std::unique_ptr<Frame>, PdfBackendError>> open_form(
      TextExtractor& extractor, QPDFObjectHandle resources, const std::vector<PdfValue>& operands,
      std::size_t depth, std::set<QPDFObjGen>& visited) {
    const PdfValue* name = last_name(operands);
    if (name == nullptr) return std::nullopt;
    QPDFObjectHandle xobject = dict_key(dict_key(resources, "/XObject"), "/" + name->text);
    if (!xobject.isStream()) return std::nullopt;
    QPDFObjectHandle dict = xobject.getDict();
    const std::string subtype = name_text(dict_key(dict, "/Subtype"));
    if (subtype == "Image") {
      extractor.paint_image();
      return std::nullopt;
    }
    if (subtype != "Form" || depth > kMaxFormDepth) return std::nullopt;
    if (!visited.insert(xobject.getObjGen()).second) return std::nullopt;
    std::string data;
    if (auto error = decode_stream(xobject, &data, kMaxStreamBytes)) {
      return frame_error("page content decode failed: " + *error);
    }
    if (!charge(data.size())) return frame_error(std::string(kContentBudgetMessage));
    Matrix matrix;
    QPDFObjectHandle m = dict_key(dict, "/Matrix");
    if (m.isArray() && m.getArrayNItems() >= 6) {
      matrix = Matrix{number_or(m.getArrayItem(0), 1), number_or(m.getArrayItem(1), 0),
                      number_or(m.getArrayItem(2), 0), number_or(m.getArrayItem(3), 1),
                      number_or(m.getArrayItem(4), 0), number_or(m.getArrayItem(5), 0)};
    }
    QPDFObjectHandle own = dict_key(dict, "/Resources");
    extractor.begin_form(matrix);
    return Result<std::unique_ptr<Frame>, PdfBackendError>(
        std::make_unique<Frame>(std::move(data), own.isDictionary() ? own : resources, true));
  }

  DocumentBudget budget_;
  FontCache fonts_{budget_};
  std::uint64_t items_ = 0;
};

// Object streams are inflated whole by qpdf when an object in them is first used; each one is
// measured through the limited sink first, so that a bomb inside one is refused instead.
std::optional<std::string> check_object_streams(QPDF& qpdf) {
  std::set<int> numbers;
  for (const auto& [id, entry] : qpdf.getXRefTable()) {
    if (entry.getType() == 2) numbers.insert(entry.getObjStreamNumber());
  }
  for (const int number : numbers) {
    QPDFObjectHandle stream = qpdf.getObjectByID(number, 0);
    if (!stream.isStream()) continue;
    if (auto error = decode_stream(stream, nullptr, kMaxStreamBytes)) {
      return "object stream " + std::to_string(number) + ": " + *error;
    }
  }
  return std::nullopt;
}

// A damaged information dictionary costs the producer, not the document.
std::optional<std::string> producer_of(QPDF& qpdf) try {
  QPDFObjectHandle producer = dict_key(qpdf.getTrailer().getKey("/Info"), "/Producer");
  if (!producer.isString()) return std::nullopt;
  std::string text = normalize_pdf_text(producer.getUTF8Value());
  // At most 1 KiB, cut at a character boundary.
  constexpr std::size_t kMaxProducerBytes = 1024;
  if (text.size() > kMaxProducerBytes) {
    std::size_t cut = kMaxProducerBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
} catch (const std::exception&) {
  return std::nullopt;
}

Result<ReaderDocument, PdfBackendError> read_document(QPDF& qpdf, std::string_view bytes) {
  ReaderDocument document;
  try {
    qpdf.processMemoryFile("input", bytes.data(), bytes.size(), "");
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      document.password_required = true;
      document.encrypted = true;
      return document;
    }
    return make_err(malformed(std::string("modern PDF load failed: ") + e.what()));
  }
  document.encrypted = qpdf.isEncrypted();
  document.extraction_allowed = qpdf.allowExtractAll();
  if (!document.encrypted) document.producer = producer_of(qpdf);
  if (auto error = check_object_streams(qpdf)) {
    return make_err(malformed("modern PDF load failed: " + *error));
  }
  std::vector<QPDFObjectHandle> pages;
  try {
    pages = qpdf.getAllPages();
  } catch (const std::exception& e) {
    return make_err(malformed(std::string("modern PDF load failed: ") + e.what()));
  }
  if (pages.empty()) return make_err(malformed("no pages found"));
  DocumentReader reader;
  for (QPDFObjectHandle& page : pages) {
    auto read = [&]() -> Result<ReaderPage, PdfBackendError> {
      try {
        return reader.read_page(page);
      } catch (const std::exception& e) {
        return make_err(malformed(std::string("page content parse failed: ") + e.what()));
      }
    }();
    if (!read.ok()) return make_err(std::move(read.error()));
    document.pages.push_back(std::move(read.value()));
  }
  return document;
}

}  // namespace

Result<ReaderDocument, PdfBackendError> read_pdf_document(std::string_view bytes) {
  try {
    // Warnings are kept from standard error by suppressing them; qpdf reports errors by
    // throwing. No logger of our own is made: destroying one flushes standard output, which
    // the command line holds locked while a PDF is read on the worker thread.
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    return read_document(qpdf, bytes);
  } catch (const std::bad_alloc&) {
    return make_err(malformed("modern PDF load failed: out of memory"));
  } catch (const std::exception& e) {
    return make_err(malformed(std::string("modern PDF load failed: ") + e.what()));
  }
}

}  // namespace quarvel::pdf
