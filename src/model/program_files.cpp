#include "model/program_files.h"

#include <sys/stat.h>

#include <system_error>

namespace quarvel::model {

std::vector<std::filesystem::path> program_file_places(std::string_view file_name,
                                                       std::string_view installed_dir) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without /proc the program's location is unknown; the places then lie under /proc, where
  // nothing is found, rather than anywhere the current directory could decide.
  if (error || !program.is_absolute()) program = "/proc/self/exe";
  const std::filesystem::path dir = program.parent_path();
  return {dir / file_name, dir.parent_path() / installed_dir / file_name};
}

std::optional<std::filesystem::path> first_present(
    const std::vector<std::filesystem::path>& places) {
  for (const std::filesystem::path& place : places) {
    struct stat status {};
    if (::stat(place.c_str(), &status) == 0) return place;
  }
  return std::nullopt;
}

}  // namespace quarvel::model
