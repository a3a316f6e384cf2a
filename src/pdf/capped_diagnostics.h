// Diagnostics capped per code: the first ones of each code are kept, and for each code that had
// more one closing diagnostic says how many were left out, so that a page or a document of many
// like findings is described in a short list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/records.h"

namespace quarvel::pdf {

class CappedDiagnostics {
 public:
  // Keeps at most `per_code` diagnostics of each code in `list`. The closing diagnostics carry
  // `page` and read "N more CODE diagnostics" + `scope` + " left out" (`scope` " on page 3", or
  // empty for a document).
  CappedDiagnostics(std::vector<model::Diagnostic>& list, std::size_t per_code, std::string scope,
                    std::optional<std::uint32_t> page)
      : list_(list), per_code_(per_code), scope_(std::move(scope)), page_(page) {}

  void add(model::Diagnostic diagnostic) {
    auto it = std::find_if(counts_.begin(), counts_.end(),
                           [&](const CodeCount& c) { return c.code == diagnostic.code; });
    if (it == counts_.end()) {
      it = counts_.insert(counts_.end(), CodeCount{diagnostic.code, diagnostic.severity});
    }
    if (it->kept < per_code_) {
      ++it->kept;
      list_.push_back(std::move(diagnostic));
    } else {
      ++it->left_out;
    }
  }

  // Appends the closing diagnostics, in the order the codes were first met.
  void finish() {
    for (const CodeCount& c : counts_) {
      if (c.left_out == 0) continue;
      list_.push_back(model::Diagnostic{c.severity, c.code,
                                        std::to_string(c.left_out) + " more " +
                                            std::string(model::wire_name(c.code)) + " diagnostics" +
                                            scope_ + " left out",
                                        page_, std::nullopt});
    }
    counts_.clear();
  }

 private:
  struct CodeCount {
    model::DiagCode code;
    model::Severity severity;  // of the first diagnostic of the code
    std::size_t kept = 0;
    std::uint64_t left_out = 0;
  };
  std::vector<model::Diagnostic>& list_;
  std::size_t per_code_;
  std::string scope_;
  std::optional<std::uint32_t> page_;
  std::vector<CodeCount> counts_;  // in order of first use
};

}  // namespace quarvel::pdf
