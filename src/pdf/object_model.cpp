// Stand-in until the object-model reader is built: every document it is asked about is refused.
#include "pdf/object_model.h"

namespace quarvel::pdf {

Result<ObjectModelAnalysis, PdfBackendError> analyze_pages_with_object_model(std::string_view) {
  return make_err(PdfBackendError{pdf_error::Malformed{"no pages found"}});
}

}  // namespace quarvel::pdf
