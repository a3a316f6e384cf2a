// Files that travel with the program (the PDF reader module, the dependency lock file): found
// from the running program's own location only, never through the environment, the current
// directory or a path of the tree the program was built in.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quarvel::model {

// The places where the file `file_name` that travels with the program may be, in the order they
// are tried: beside the program (where the build tree has it), then in `installed_dir` of the
// installation whose bin/ folder holds the program (for <prefix>/bin/quarvel and "lib/quarvel",
// <prefix>/lib/quarvel). The program is /proc/self/exe, whose symbolic links are already
// resolved, so a link to an installed program finds that installation's files.
std::vector<std::filesystem::path> program_file_places(std::string_view file_name,
                                                       std::string_view installed_dir);

// The first of `places` where anything stands (a symbolic link is followed), if any.
std::optional<std::filesystem::path> first_present(
    const std::vector<std::filesystem::path>& places);

}  // namespace quarvel::model
