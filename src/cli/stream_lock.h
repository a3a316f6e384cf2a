// StreamLock: holds a stdio stream's lock for a scope, so that no other writer of the process
// lands inside an envelope, a progress line or a server reply.
#pragma once

#include <stdio.h>

namespace quarvel::cli {

class StreamLock {
 public:
  explicit StreamLock(FILE* stream) : stream_(stream) { ::flockfile(stream_); }
  ~StreamLock() { ::funlockfile(stream_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  FILE* stream_;
};

}  // namespace quarvel::cli
