#include "model/record_write.h"

namespace quarvel::model {}  // namespace quarvel::model
