/*
 * Builds the version reply as fixed JSON text. QUARVEL_VERSION is inserted between quotes without
 * any escaping, and the profile list is fixed.
 */
#include "cli/version.h"

namespace quarvel::cli {

std::string version_envelope_json() {
  return std::string(R"({"schema_version":"0.1.0","ok":true,"command":"version","version":")") +
         QUARVEL_VERSION +
         R"(","profiles":["markdown_canonical","prompt_sharp","rag_package","audit_package"]})";
}

}  // namespace quarvel::cli
