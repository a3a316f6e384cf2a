// The time stamp, the config record and the identifiers that address a package.
#include "package/config.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "model/ids.h"

namespace quarvel::package {
namespace {

// A signed 64-bit decimal with an optional single sign and at least one digit, nothing else.
std::optional<std::int64_t> parse_i64_strict(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits too.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The bound is checked before multiplying so that value * 10 - digit never goes below kMin.
    // Division truncates toward zero, so for digit 8 the bound is -922337203685477580, which is
    // accepted and reaches kMin exactly. For digit 9 the bound is -922337203685477579, so the same
    // value is rejected.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The unsigned text 9223372036854775808 accumulates to kMin, whose negation would overflow, so
  // it is out of range; with a leading '-' the same digits are accepted above.
  if (value == kMin) return std::nullopt;
  return -value;
}

// A value wider than `width` is written in full, so a year past 9999 takes more than four digits.
void append_padded(std::string& out, std::int64_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

std::string format_utc(std::int64_t seconds) {
  // Division truncates toward zero, which gives floor and remainder only because the one caller
  // passes non-negative seconds.
  const std::int64_t days = seconds / 86400;
  const std::int64_t secs_of_day = seconds % 86400;
  // Civil date from days since 1970-01-01, counted from 0000-03-01 in 400-year eras.
  const std::int64_t z = days + 719468;
  // Worked through for seconds 0: z 719468, era 4, doe 135080, yoe 369, year 1969, doy 306, mp 10,
  // day 1, month 1. The month is at most 2, so the year becomes 1970, giving 1970-01-01.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;

  std::string out;
  append_padded(out, year, 4);
  out += '-';
  append_padded(out, month, 2);
  out += '-';
  append_padded(out, day, 2);
  out += 'T';
  append_padded(out, secs_of_day / 3600, 2);
  out += ':';
  append_padded(out, secs_of_day / 60 % 60, 2);
  out += ':';
  append_padded(out, secs_of_day % 60, 2);
  out += 'Z';
  return out;
}

}  // namespace

// Text that fails the strict parse, such as "12a", " 5" or a lone "-", falls back to the default,
// as does any negative value. Both "0" and "+0" give the epoch itself.
std::string created_at_from_epoch_text(std::optional<std::string_view> value) {
  if (!value) return std::string(kDefaultCreatedAt);
  const std::optional<std::int64_t> seconds = parse_i64_strict(*value);
  if (!seconds || *seconds < 0) return std::string(kDefaultCreatedAt);
  return format_utc(*seconds);
}

std::string resolve_created_at() {
  // getenv gives nullptr only when the variable is unset; a set but non-numeric value still goes
  // through the parser and falls back to the default the same way.
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr) return created_at_from_epoch_text(std::nullopt);
  return created_at_from_epoch_text(std::string_view(value));
}

void write_engine_info_json_buf(model::CompactWriter& w, const EngineInfo& engine) {
  w.begin_object();
  w.field_string("package_engine", engine.package_engine);
  w.field_string("package_engine_version", engine.package_engine_version);
  w.field_string("markdown_engine", engine.markdown_engine);
  w.field_string("markdown_engine_version", engine.markdown_engine_version);
  w.end_object();
}

void write_package_options_json_buf(model::CompactWriter& w, const PackageOptions& options) {
  w.begin_object();
  w.field_opt_string("task", options.task);
  w.field_opt_string("model_profile_id", options.model_profile_id);
  w.field_opt_enum("chunk_preset", options.chunk_preset);
  w.field_opt_u64("budget", options.budget);
  w.end_object();
}

// The field order here is part of the hashed text, so changing it changes every config digest and
// with it every package directory name.
void write_config_record_json_buf(model::CompactWriter& w, const ConfigRecord& record) {
  w.begin_object();
  w.field_string("input_sha256", record.input_sha256);
  w.field_enum("profile", record.profile);
  w.key("options");
  write_package_options_json_buf(w, record.options);
  w.key("engine");
  write_engine_info_json_buf(w, record.engine);
  w.field_string("created_at", record.created_at);
  w.field_string("schema_version", record.schema_version);
  w.end_object();
}

std::string config_record_to_compact_json(const ConfigRecord& record) {
  model::CompactWriter w;
  write_config_record_json_buf(w, record);
  return std::move(w.out);
}

std::string compute_config_digest(std::string_view input_sha256, model::Profile profile,
                                  const PackageOptions& options, std::string_view created_at) {
  // The engine and schema_version keep their ConfigRecord defaults, so those versions enter the
  // digest without being passed in.
  ConfigRecord record;
  record.input_sha256 = std::string(input_sha256);
  record.profile = profile;
  record.options = options;
  record.created_at = std::string(created_at);
  return model::sha256_hex_string(config_record_to_compact_json(record));
}

std::string format_package_dir_name(std::string_view config_sha256) {
  // substr clamps its length, so a digest shorter than 16 characters is used whole.
  return "cfg_" + std::string(config_sha256.substr(0, 16));
}

std::string make_document_id(bool is_pdf, std::string_view input_sha256) {
  return (is_pdf ? "pdf_" : "md_") + std::string(input_sha256.substr(0, 16));
}

}  // namespace quarvel::package
