// The steps of the build road that callers and tests reach below build_package: reading the
// input, the profile and model gate, routing, and the build with an explicit lock-file path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "factsheet/model_profile.h"
#include "factsheet/routing.h"
#include "model/records.h"
#include "model/result.h"
#include "package/package.h"

namespace quarvel::package {

// The input of a build: a path is read with read_input_file; supplied bytes are refused above
// kMaxInputBytes.
Result<InputFile, PackageError> read_input(PackageInput input);

// Exactly three characters equal to "pdf" ignoring ASCII letter case.
bool has_pdf_extension(std::string_view extension);
bool is_pdf_input(const InputFile& input);

// The profile gate: vision_ingest is refused; prompt_light needs a model id whose entry passes
// the dense-reading gate.
Result<Unit, PackageError> check_profile_gate(const PackageRequest& request,
                                              const std::optional<factsheet::ModelProfile>& entry);

// The built-in model profile every text profile is routed with; it is never looked up by id.
factsheet::ModelProfile text_first_model_profile();
factsheet::RoutingOptions text_profile_routing_options();
factsheet::RoutingOptions default_dense_config();

// Sorts the facts of all blocks into the fact order and drops each item whose id and value
// equal those of the item kept just before it (only neighbours are compared).
std::vector<model::FactsheetItem> finish_fact_sheet(std::vector<model::FactsheetItem> facts);

// Routes every block, replaces each block's routing record (keeping its keep_sharp flag) and
// replaces the fact sheet with the sorted facts of all blocks, neighbouring duplicates once.
void route_blocks(model::Document& document, const factsheet::ModelProfile& profile,
                  const factsheet::RoutingOptions& options);

// What the build reads from outside the request.
struct BuildSettings {
  std::filesystem::path dependency_lock;
  unsigned dense_threads = 0;  // threads that compress dense pages; 0: one per core
};

BuildSettings default_build_settings();

Result<PackageReport, PackageError> build_package_with_settings(PackageRequest request,
                                                                const ProgressSink& sink,
                                                                const BuildSettings& settings);

}  // namespace quarvel::package
