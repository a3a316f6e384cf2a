// Feeds arbitrary bytes to every whole-text record reader; whatever a reader accepts must write
// back and read again to an equal record that writes the very same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/json_read.h"
#include "model/record_read.h"
#include "model/record_write.h"

namespace {

using namespace quarvel::model;

template <typename Read, typename Write>
void round_trip(std::string_view bytes, Read read, Write write) {
  auto first = read(bytes);
  if (!first) {
    // Every error a whole-text reader returns carries a position inside the text.
    if (first.error().line == 0) __builtin_trap();
    return;
  }
  const std::string written = write(*first);
  auto second = read(written);
  if (!second) __builtin_trap();
  if (!(*second == *first)) __builtin_trap();
  if (write(*second) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  round_trip(
      bytes, [](std::string_view b) { return read_document_json(b); },
      [](const Document& d) { return document_to_pretty_json(d); });
  round_trip(
      bytes, [](std::string_view b) { return read_manifest_json(b); },
      [](const Manifest& m) { return manifest_to_pretty_json(m); });
  round_trip(
      bytes, [](std::string_view b) { return read_diagnostics_file_json(b); },
      [](const DiagnosticsFile& f) { return diagnostics_file_to_pretty_json(f); });
  round_trip(
      bytes, [](std::string_view b) { return read_factsheet_file_json(b); },
      [](const FactsheetFile& f) { return factsheet_file_to_pretty_json(f); });
  round_trip(
      bytes, [](std::string_view b) { return read_recoverable_block_json(b); },
      [](const RecoverableBlock& r) { return recoverable_block_to_pretty_json(r); });
  round_trip(
      bytes, [](std::string_view b) { return read_dense_page_meta_json(b); },
      [](const DensePageMeta& m) { return dense_page_meta_to_pretty_json(m); });
  // The generic value has no writer here; reading must still end in a value or an error.
  auto value = read_json_value(bytes);
  if (!value && value.error().line == 0) __builtin_trap();
  return 0;
}
