#include "pdf/qpdf_util.h"

#include <algorithm>
#include <cmath>
#include <qpdf/Pipeline.hh>
#include <stdexcept>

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

}  // namespace

std::optional<std::string> decode_stream(QPDFObjectHandle stream, std::string* out,
                                         std::size_t limit) {
  const std::size_t before = out != nullptr ? out->size() : 0;
  LimitedSink sink(out, limit - std::min(limit, before));
  bool filtered = false;
  const bool ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
  if (sink.exceeded()) return "stream is larger than 64 MiB when decoded";
  if (!ok) return "stream data could not be decoded";
  if (!filtered) return "stream uses a filter that cannot be decoded";
  return std::nullopt;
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
