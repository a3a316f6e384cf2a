#include "cli/mcp_server.h"

#include "cli/envelope.h"

namespace quarvel::cli {

int serve_mcp(std::FILE* /*in*/, std::FILE* /*out*/) {
  return kExitInternal;
}

}  // namespace quarvel::cli
