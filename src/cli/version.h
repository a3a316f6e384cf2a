// The `--version` command: the tool's version and the output profiles it can build.
#pragma once

#include <string>

namespace quarvel::cli {

std::string version_envelope_json();

}  // namespace quarvel::cli
