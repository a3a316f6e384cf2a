#include "factsheet/model_profile.h"

#include <string>

namespace quarvel::factsheet {

std::string to_display(const ModelProfileReadError& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

Result<ModelProfile, ModelProfileReadError> model_profile_from_json(std::string_view) {
  return make_err(ModelProfileReadError{"EOF while parsing a value", 1, 0});
}

}  // namespace quarvel::factsheet
