// What addresses a package: the time stamp from SOURCE_DATE_EPOCH, the config record and its
// digest, the document id and the package directory name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/enums.h"
#include "model/json_write.h"
#include "package/package.h"

namespace quarvel::package {

inline constexpr std::string_view kDefaultCreatedAt = "1970-01-01T00:00:00Z";

// The engines whose versions enter the config digest.
struct EngineInfo {
  std::string package_engine = "quarvel-package";
  std::string package_engine_version = "0.1.0";
  std::string markdown_engine = "quarvel-md";
  std::string markdown_engine_version = "0.1.0";
  bool operator==(const EngineInfo&) const = default;
};

// The record whose compact JSON text is hashed into the config digest.
struct ConfigRecord {
  std::string input_sha256;
  model::Profile profile = model::Profile::MarkdownCanonical;
  PackageOptions options;
  EngineInfo engine;
  std::string created_at;
  std::string schema_version{model::kSchemaVersion};
  bool operator==(const ConfigRecord&) const = default;
};

// The time stamp for a SOURCE_DATE_EPOCH value (nullopt when the variable is unset): a
// non-negative signed 64-bit count of seconds gives its UTC date and time, anything else the
// default "1970-01-01T00:00:00Z".
std::string created_at_from_epoch_text(std::optional<std::string_view> value);
// The same for the process environment's SOURCE_DATE_EPOCH.
std::string resolve_created_at();

// Compact writers of the config record and its two nested records; they never fail.
void write_engine_info_json_buf(model::CompactWriter& w, const EngineInfo& engine);
void write_package_options_json_buf(model::CompactWriter& w, const PackageOptions& options);
void write_config_record_json_buf(model::CompactWriter& w, const ConfigRecord& record);
std::string config_record_to_compact_json(const ConfigRecord& record);

// SHA-256 (64 lower-case hex) of the config record's compact text, without a line feed.
std::string compute_config_digest(std::string_view input_sha256, model::Profile profile,
                                  const PackageOptions& options, std::string_view created_at);

// "cfg_" + the first 16 hex digits of the config digest.
std::string format_package_dir_name(std::string_view config_sha256);

// "md_" or "pdf_" + the first 16 hex digits of the input digest.
std::string make_document_id(bool is_pdf, std::string_view input_sha256);

}  // namespace quarvel::package
