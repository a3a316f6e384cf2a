#include "pdf/qpdf_util.h"

#include <algorithm>
#include <cmath>
#include <qpdf/Pipeline.hh>
#include <stdexcept>
#include <vector>

namespace quarvel::pdf {
namespace {

// Receives a stream's decoded bytes and throws once they pass the limit; qpdf turns the throw
// into a failed pipeStreamData, so a bomb never inflates further than the limit.
class LimitedSink final : public Pipeline {
 public:
  LimitedSink(std::string* out, std::size_t limit)
      : Pipeline("quarvel limited sink", nullptr), out_(out), limit_(limit) {}

  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - written_) {
      exceeded_ = true;
      throw std::length_error("decoded stream exceeds the size limit");
    }
    written_ += len;
    if (out_ != nullptr) out_->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool exceeded() const { return exceeded_; }

 private:
  std::string* out_;
  std::size_t limit_;
  std::size_t written_ = 0;
  bool exceeded_ = false;
};

// Predictor rows wider than this are not decoded: the decoder allocates whole rows before it
// sees any data, so /Columns 1e9 would cost gigabytes for a stream of a few bytes.
constexpr double kMaxPredictorRowBytes = 1 << 20;

// Whether every predictor of the stream's /DecodeParms (a dictionary, or an array of them)
// has rows of a size the decoder can hold.
bool predictor_rows_fit(QPDFObjectHandle dict) {
  QPDFObjectHandle parms = dict_key(dict, "/DecodeParms");
  std::vector<QPDFObjectHandle> list;
  if (parms.isArray()) {
    // One entry per filter; a stream has few filters, so a long array is cut short.
    const int n = std::min(parms.getArrayNItems(), 16);
    for (int i = 0; i < n; ++i) list.push_back(parms.getArrayItem(i));
  } else {
    list.push_back(parms);
  }
  for (QPDFObjectHandle& p : list) {
    if (!p.isDictionary() || number_or(dict_key(p, "/Predictor"), 1) < 2) continue;
    const double row_bits = number_or(dict_key(p, "/Colors"), 1) *
                            number_or(dict_key(p, "/BitsPerComponent"), 8) *
                            number_or(dict_key(p, "/Columns"), 1);
    if (!(std::fabs(row_bits) / 8 <= kMaxPredictorRowBytes)) return false;
  }
  return true;
}

}  // namespace

DecodeOutcome decode_stream_within(QPDFObjectHandle stream, std::string* out, std::size_t limit) {
  if (!predictor_rows_fit(stream.getDict())) {
    return {"stream predictor rows are larger than 1 MiB", false};
  }
  const std::size_t before = out != nullptr ? out->size() : 0;
  LimitedSink sink(out, limit - std::min(limit, before));
  bool filtered = false;
  // RunLength is decoded too; image codecs (DCT, JBIG2, JPX) are not.
  const bool ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false);
  if (sink.exceeded()) {
    return {"stream is larger than " + std::to_string(limit >> 20) + " MiB when decoded", true};
  }
  if (!ok) return {"stream data could not be decoded", false};
  if (!filtered) return {"stream uses a filter that cannot be decoded", false};
  return {};
}

std::optional<std::string> decode_stream(QPDFObjectHandle stream, std::string* out,
                                         std::size_t limit) {
  return decode_stream_within(std::move(stream), out, limit).error;
}

std::string name_text(QPDFObjectHandle value) {
  if (!value.isName()) return {};
  std::string name = value.getName();
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  return name;
}

QPDFObjectHandle dict_key(QPDFObjectHandle dict, const std::string& key) {
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  return dict.getKey(key);
}

double number_or(QPDFObjectHandle value, double fallback) {
  if (!value.isNumber()) return fallback;
  const double number = value.getNumericValue();
  return std::isfinite(number) ? number : fallback;
}

}  // namespace quarvel::pdf
