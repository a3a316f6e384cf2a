// Fuzzes the argument parser and the envelope writer with argument lists split at NUL bytes,
// and the UTF-8 helpers and the token estimate with the raw bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/envelope.h"
#include "cli/text.h"
#include "cli/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarvel::cli;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  ArgList args;
  std::size_t start = 0;
  while (start <= bytes.size() && args.size() < 64) {
    const std::size_t nul = bytes.find('\0', start);
    const std::size_t end = nul == std::string_view::npos ? bytes.size() : nul;
    args.emplace_back(bytes.substr(start, end - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }

  auto parsed = parse_args(args);
  if (!parsed) {
    const CommandError& e = parsed.error();
    if (e.exit_code != kExitBadArgs) std::abort();
    if (e.code != "bad_args" && e.code != "lossy_profile_fail_closed") std::abort();
    // Every parser message is UTF-8 text, so its envelope always writes.
    auto text = envelope_to_json(failure_envelope(e));
    if (!text || !is_valid_utf8(text.value())) std::abort();
  }

  const std::string lossy = lossy_utf8(bytes);
  if (!is_valid_utf8(lossy)) std::abort();
  if (is_valid_utf8(bytes) != (lossy == bytes)) std::abort();
  if (estimate_tokens(bytes) != estimate_tokens(lossy)) std::abort();
  if (estimate_tokens(bytes) > bytes.size()) std::abort();
  return 0;
}
