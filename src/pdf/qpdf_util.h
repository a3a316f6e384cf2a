// Small helpers over qpdf's object handles shared by the qpdf adapter files: typed lookups and
// the size-limited decoding of stream data.
#pragma once

#include <cstddef>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

namespace quarvel::pdf {

// A name's text without its leading slash; empty for anything else.
std::string name_text(QPDFObjectHandle value);

// The value of `key` ("/Name") in `dict`, or null when `dict` is no dictionary.
QPDFObjectHandle dict_key(QPDFObjectHandle dict, const std::string& key);

// A finite number, else `fallback`.
double number_or(QPDFObjectHandle value, double fallback);

// Appends the decoded data of `stream` to `out` (or only counts it when `out` is null), stopping
// once `out` would pass `limit` bytes. Returns an error text, or nothing on success. Streams
// whose predictor rows are absurdly wide are refused before any decoding.
std::optional<std::string> decode_stream(QPDFObjectHandle stream, std::string* out,
                                         std::size_t limit);

struct DecodeOutcome {
  std::optional<std::string> error;
  bool over_limit = false;  // the error is that the data passed `limit`
};
DecodeOutcome decode_stream_within(QPDFObjectHandle stream, std::string* out, std::size_t limit);

}  // namespace quarvel::pdf
